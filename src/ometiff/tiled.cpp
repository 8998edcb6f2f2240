#include "ometiff/tiled.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/parallel/parallel_map.hpp"
#include "ometiff/tiff_tags.hpp"

namespace tarnwhistle::ometiff::tiled {
namespace {

struct EncodedTile {
    std::uint64_t column = 0;
    std::uint64_t row = 0;
    std::vector<std::uint8_t> bytes{};
};

core::Result<EncodedTile> encode_tile(const pyramid::Block& block, std::uint64_t column,
                                      std::uint64_t row, std::uint32_t tile, std::uint64_t bpp,
                                      Compression codec, std::uint32_t x, std::uint32_t y) {
    const std::uint64_t edge = tile;
    std::vector<std::uint8_t> buffer(edge * edge * bpp, 0);
    const std::uint64_t rows = std::min<std::uint64_t>(edge, block.height - row * edge);
    const std::uint64_t cols = std::min<std::uint64_t>(edge, block.width - column * edge);
    const std::uint64_t block_row_bytes = std::uint64_t(block.width) * bpp;
    for (std::uint64_t i = 0; i < rows; ++i) {
        std::memcpy(buffer.data() + i * edge * bpp,
                    block.data.data() + (row * edge + i) * block_row_bytes + column * edge * bpp,
                    cols * bpp);
    }
    EncodedTile out{column + x / tile, row + y / tile, {}};
    if (codec == Compression::None) {
        out.bytes = std::move(buffer);
        return out;
    }
    TW_TRY(bytes, compress_piece(codec, buffer));
    out.bytes = std::move(bytes);
    return out;
}

} // namespace

LevelTiles level_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t tile) {
    LevelTiles t;
    t.width = width;
    t.height = height;
    t.across = (std::uint64_t(width) + tile - 1) / tile;
    const std::uint64_t down = (std::uint64_t(height) + tile - 1) / tile;
    t.offsets.assign(t.across * down, 0);
    t.byte_counts.assign(t.across * down, 0);
    return t;
}

core::Result<void> write_block_tiles(TiledWriter& w, std::uint64_t level, std::uint32_t x,
                                     std::uint32_t y, const pyramid::Block& block) {
    if (x % w.tile != 0 || y % w.tile != 0) {
        return tl::unexpected(core::error::other_error(fmt::format(
            "internal error: block at {},{} is not aligned to {}-pixel tiles", x, y, w.tile)));
    }
    if (level >= w.levels.size()) {
        return tl::unexpected(
            core::error::other_error(fmt::format("internal error: no level {}", level)));
    }
    const std::uint64_t across = (std::uint64_t(block.width) + w.tile - 1) / w.tile;
    const std::uint64_t down = (std::uint64_t(block.height) + w.tile - 1) / w.tile;
    const std::uint64_t bpp = w.bytes_per_sample * w.samples_per_pixel;
    auto encoded = core::parallel::parallel_map(across * down, [&](std::size_t i) {
        return encode_tile(block, i % across, i / across, w.tile, bpp, w.codec, x, y);
    });
    auto& tiles = w.levels[level];
    for (auto& e : encoded) {
        if (!e) return tl::unexpected(std::move(e).error());
        const std::uint64_t index = e->row * tiles.across + e->column;
        if (e->column >= tiles.across || index >= tiles.offsets.size()) {
            return tl::unexpected(core::error::other_error(fmt::format(
                "internal error: tile {},{} is outside level {}", e->column, e->row, level)));
        }
        tiles.offsets[index] = w.file->position();
        tiles.byte_counts[index] = e->bytes.size();
        auto written = w.file->write(e->bytes);
        if (!written) return written;
    }
    return {};
}

core::Result<WrittenIfd> write_ifd(TiledWriter& w, const LevelTiles& level, bool reduced,
                                   const std::optional<std::string_view>& description,
                                   const std::vector<std::uint64_t>& sub_ifds) {
    std::vector<IfdEntry> entries;
    entries.push_back(long_entry(tags::kNewSubfileType, reduced ? 1 : 0));
    entries.push_back(long_entry(tags::kImageWidth, level.width));
    entries.push_back(long_entry(tags::kImageLength, level.height));
    entries.push_back(
        shorts_entry(tags::kBitsPerSample, w.layout.bits_per_sample, w.samples_per_pixel));
    entries.push_back(short_entry(tags::kCompression, compression_tag_value(w.codec)));
    entries.push_back(short_entry(tags::kPhotometricInterpretation, w.layout.photometric));
    if (description) entries.push_back(ascii_entry(tags::kImageDescription, *description));
    entries.push_back(short_entry(tags::kSamplesPerPixel, w.samples_per_pixel));
    entries.push_back(short_entry(tags::kPlanarConfiguration, 1));
    entries.push_back(ascii_entry(tags::kSoftware, kSoftware));
    entries.push_back(long_entry(tags::kTileWidth, w.tile));
    entries.push_back(long_entry(tags::kTileLength, w.tile));
    entries.push_back(long8_entry(tags::kTileOffsets, tags::kLong8, level.offsets));
    entries.push_back(long8_entry(tags::kTileByteCounts, tags::kLong8, level.byte_counts));
    if (!sub_ifds.empty()) entries.push_back(long8_entry(tags::kSubIfds, tags::kIfd8, sub_ifds));
    entries.push_back(
        shorts_entry(tags::kSampleFormat, w.layout.sample_format, w.samples_per_pixel));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
    auto& file = *w.file;
    for (auto& e : entries) {
        if (!e.out_of_line()) continue;
        TW_CHECK(file.align(2));
        e.offset = file.position();
        TW_CHECK(file.write(e.value));
    }
    TW_CHECK(file.align(2));
    const std::size_t n = entries.size();
    TW_TRY(offset, write_ifd_entries(file, std::move(entries)));
    return WrittenIfd{offset, offset + 8 + 20 * n};
}

} // namespace tarnwhistle::ometiff::tiled

// Region reads and the decoded-chunk cache.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/parallel/parallel_map.hpp"
#include "core/region/plane_limit.hpp"
#include "tiff/chunk_work.hpp"
#include "tiff/decode.hpp"
#include "tiff/ndpi.hpp"
#include "tiff/page_checks.hpp"
#include "tiff/sample_type.hpp"

namespace tarnwhistle::tiff::decode {

namespace {

constexpr std::string_view kFormat = "tiff";

struct Grid {
    std::uint64_t cw, ch, across, sc, b;
};

// The part of an uncompressed chunk inside the region, read row by row.
core::Result<void> copy_uncompressed(const TiffReader& reader, const PageLayout& page,
                                     const CopyTarget& t, const Grid& g, std::uint64_t plane,
                                     std::uint64_t cx, std::uint64_t cy, std::uint64_t rows,
                                     std::uint64_t index) {
    const std::uint64_t x0 = std::max(t.rx, cx);
    const std::uint64_t x1 = std::min({cx + g.cw, t.rx + t.rw, t.page_width});
    const std::uint64_t y0 = std::max(t.ry, cy);
    const std::uint64_t y1 = std::min({cy + rows, t.ry + t.rh, t.page_height});
    if (x0 >= x1 || y0 >= y1) return {};
    const std::uint64_t p = g.sc * g.b;
    const std::uint64_t width = x1 - x0;
    auto piece = core::Bytes::zeroed((x1 - x0) * (y1 - y0) * p);
    if (!piece) return core::fail(core::error::other_error("out of memory"));
    const std::uint64_t offset = page.chunk_offsets[index];
    const std::uint64_t count = page.chunk_byte_counts[index];
    if (offset == 0 || count == 0) {
        std::memset(piece->data(), page.missing_chunk_fill, piece->size());
    } else {
        for (std::uint64_t row = y0; row < y1; ++row) {
            const std::uint64_t start = ((row - cy) * g.cw + x0 - cx) * p;
            const std::uint64_t end = ((row - cy) * g.cw + x1 - cx) * p;
            if (end > count)
                return core::fail(core::error::corrupt_error(
                    kFormat,
                    fmt::format(
                        "uncompressed chunk {} holds {} bytes, fewer than its {}x{} geometry",
                        index, count, g.cw, rows),
                    offset));
            TW_TRY(bytes, container::read_bytes_at(reader, offset + start, end - start));
            std::memcpy(piece->data() + (row - y0) * width * p, bytes.data(), bytes.size());
        }
        if (page.big_endian && g.b >= 2) {
            std::uint8_t* d = piece->data();
            for (std::size_t i = 0; i + g.b <= piece->size(); i += g.b)
                std::reverse(d + i, d + i + g.b);
        }
    }
    return copy_piece(t, piece->data(), piece->size(), plane, x0, y0, width, y1 - y0);
}

} // namespace

std::shared_ptr<const core::Bytes> ChunkCache::get(std::uint64_t file_key, std::uint64_t offset) {
    ++tick_;
    auto it = map_.find(Key{file_key, offset});
    if (it == map_.end()) return nullptr;
    it->second.last_use = tick_;
    order_.splice(order_.end(), order_, it->second.position);
    return it->second.bytes;
}

void ChunkCache::insert(std::uint64_t file_key, std::uint64_t offset,
                        std::shared_ptr<const core::Bytes> bytes, std::uint64_t size) {
    if (budget_ == 0 || size > budget_ / 4) return;
    ++tick_;
    const Key key{file_key, offset};
    auto it = map_.find(key);
    if (it != map_.end()) {
        total_ -= it->second.size;
        order_.erase(it->second.position);
        map_.erase(it);
    }
    order_.push_back(key);
    map_.emplace(key, Entry{std::move(bytes), size, tick_, std::prev(order_.end())});
    total_ += size;
    while (total_ > budget_ && !order_.empty()) {
        auto victim = map_.find(order_.front());
        total_ -= victim->second.size;
        map_.erase(victim);
        order_.pop_front();
    }
}

core::Result<core::Bytes> read_region(const TiffReader& reader, const PageLayout& page,
                                      std::optional<std::uint16_t> sample,
                                      const core::Region& region, ChunkCache& cache,
                                      std::uint64_t file_key) {
    TW_TRY(st, sample_type(page));
    TW_CHECK(check_page_samples(page, sample, false));
    const std::string text = core::region_text(region);
    if (region.width == 0 || region.height == 0)
        return core::fail(core::error::usage_error(
            fmt::format("region {} is empty; width and height must be at least 1", text)));
    if (static_cast<std::uint64_t>(region.x) + region.width > page.width ||
        static_cast<std::uint64_t>(region.y) + region.height > page.height)
        return core::fail(core::error::usage_error(fmt::format(
            "region {} extends past the page, which is {} x {} pixels; regions are in the pixel "
            "coordinates of the level read (`info` \u2192 images[].resolution_levels lists each "
            "level's size)",
            text, page.width, page.height)));
    if (page.restart_offsets) {
        TW_TRY(tiled, ndpi::restart_interval_tiles(reader, page, *page.restart_offsets));
        return read_region(reader, tiled, sample, region, cache, file_key);
    }
    TW_TRY(tables, old_jpeg_tables(reader, page));
    const std::uint64_t b = core::pixel_type_size(st.pixel_type);
    const std::uint64_t S = sample ? 1 : page.samples_per_pixel;
    TW_TRY(answer, core::region::zeroed_plane(region.width, region.height, S * b));
    advise_huge_pages(answer);

    const bool planar = page.planar_configuration == 2;
    const Grid g{std::max<std::uint64_t>(page.chunk_width, 1),
                 std::max<std::uint64_t>(page.chunk_height, 1), 0,
                 planar ? 1u : page.samples_per_pixel, b};
    const std::uint64_t across = (page.width + g.cw - 1) / g.cw;
    const CopyTarget target{
        answer.data(), region.x, region.y,   region.width, region.height, page.samples_per_pixel, b,
        planar,        sample,   page.width, page.height};
    const bool direct =
        page.compression == 1 && page.predictor == 1 && st.storage == SampleStorage::Native;
    const std::uint64_t n = std::min(page.chunk_offsets.size(), page.chunk_byte_counts.size());
    const std::uint64_t per_plane = chunks_per_plane(page);
    const std::size_t batch = batch_size(page);

    // Chunks to decode are taken batch by batch, like plane reads, so a region over thousands of
    // tiles holds at most one batch of decoded chunks besides the answer. Each chunk of a batch is
    // read, decoded and placed by one worker; the cache is filled afterwards on this thread.
    std::vector<ChunkRequest> pending;
    std::vector<std::shared_ptr<const core::Bytes>> decoded;
    auto flush = [&]() -> core::Result<void> {
        decoded.assign(pending.size(), nullptr);
        TW_CHECK(
            for_each_chunk(pending.size(), batch > 1, [&](std::size_t k) -> core::Result<void> {
                const ChunkRequest& r = pending[k];
                TW_TRY(raw, read_chunk_bytes(reader, page, r.chunk_index));
                const ChunkGeometry geo{r.chunk_index, g.cw, r.rows, g.sc, b};
                TW_TRY(bytes, decode_chunk(page, tables, geo, std::move(raw), reader.file_len()));
                auto shared = std::make_shared<const core::Bytes>(std::move(bytes));
                TW_CHECK(copy_piece(target, shared->data(), shared->size(), r.sample, r.x, r.y,
                                    g.cw, r.rows));
                decoded[k] = std::move(shared);
                return {};
            }));
        for (std::size_t k = 0; k < pending.size(); ++k)
            cache.insert(file_key, page.chunk_offsets[pending[k].chunk_index], decoded[k],
                         decoded[k]->size());
        pending.clear();
        decoded.clear();
        return {};
    };

    for (std::uint64_t s : sample_planes(page, sample)) {
        for (std::uint64_t ty = region.y / g.ch; ty <= (region.y + region.height - 1) / g.ch;
             ++ty) {
            for (std::uint64_t tx = region.x / g.cw; tx <= (region.x + region.width - 1) / g.cw;
                 ++tx) {
                const std::uint64_t index = (planar ? s * per_plane : 0) + ty * across + tx;
                if (index >= n) return core::fail(missing_chunk_error(page, index));
                const std::uint64_t cx = tx * g.cw;
                const std::uint64_t cy = ty * g.ch;
                const std::uint64_t rows =
                    page.tiled ? g.ch : std::min<std::uint64_t>(g.ch, page.height - cy);
                if (direct) {
                    TW_CHECK(copy_uncompressed(reader, page, target, g, s, cx, cy, rows, index));
                    continue;
                }
                const std::uint64_t offset = page.chunk_offsets[index];
                if (offset != 0) {
                    if (auto hit = cache.get(file_key, offset)) {
                        TW_CHECK(
                            copy_piece(target, hit->data(), hit->size(), s, cx, cy, g.cw, rows));
                        continue;
                    }
                }
                if (offset == 0 || page.chunk_byte_counts[index] == 0) {
                    TW_TRY(size, core::region::check_plane_bytes(kFormat, g.cw, rows, g.sc, b,
                                                                 reader.file_len()));
                    auto fill = core::Bytes::zeroed(size);
                    if (!fill) return core::fail(core::error::other_error("out of memory"));
                    std::memset(fill->data(), page.missing_chunk_fill, size);
                    TW_CHECK(copy_piece(target, fill->data(), size, s, cx, cy, g.cw, rows));
                    continue;
                }
                pending.push_back(ChunkRequest{s, index, cx, cy, rows});
                if (pending.size() >= batch) TW_CHECK(flush());
            }
        }
    }
    if (!pending.empty()) TW_CHECK(flush());
    return answer;
}

} // namespace tarnwhistle::tiff::decode

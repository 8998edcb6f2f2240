#pragma once
// The tiled file's bytes: blocks cut into zero-padded square tiles, compressed in parallel and
// appended in tile order, and the IFD of one level with its tile tables and sub-IFDs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/buffered_file.hpp"
#include "core/result.hpp"
#include "ometiff/pyramid.hpp"
#include "ometiff/tiff_writer.hpp"

namespace tarnwhistle::ometiff::tiled {

struct LevelTiles {
    std::vector<std::uint64_t> offsets{};
    std::vector<std::uint64_t> byte_counts{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t across = 0;
};

LevelTiles level_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t tile);

struct TiledWriter {
    core::output::BufferedFile* file = nullptr;
    std::vector<LevelTiles> levels{};
    std::string temp_path{};
    std::uint64_t link_slot = 8;
    std::uint64_t bytes_per_sample = 1;
    std::uint32_t tile = 512;
    TiffSampleLayout layout{};
    std::uint16_t samples_per_pixel = 1;
    Compression codec = Compression::Deflate;
};

[[nodiscard]] core::Result<void> write_block_tiles(TiledWriter& writer, std::uint64_t level,
                                                   std::uint32_t x, std::uint32_t y,
                                                   const pyramid::Block& block);

struct WrittenIfd {
    std::uint64_t offset = 0;
    std::uint64_t next_field = 0;
};

[[nodiscard]] core::Result<WrittenIfd> write_ifd(TiledWriter& writer, const LevelTiles& level,
                                                 bool reduced,
                                                 const std::optional<std::string_view>& description,
                                                 const std::vector<std::uint64_t>& sub_ifds);

} // namespace tarnwhistle::ometiff::tiled

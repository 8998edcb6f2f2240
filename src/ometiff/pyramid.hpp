#pragma once
// Pyramid planning of the tiled export (which levels, their sizes and sources, the block size in
// which the source is read), 2×2 mean downsampling, and the level streamer that reads one plane
// block by block and hands every level's blocks to a sink.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.hpp"
#include "core/plane.hpp"
#include "core/result.hpp"
#include "ometiff/export.hpp"

namespace tarnwhistle::ometiff::pyramid {

struct PlannedLevel {
    std::uint32_t kind = 1; // 1: read from a stored source level; 0: 2×2 mean of the level above
    std::uint32_t source_level = 0;
    core::Region region{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double factor_x = 1.0;
    double factor_y = 1.0;
};

struct LevelPlan {
    std::vector<PlannedLevel> levels{};
    core::Region region{};
    std::uint64_t streamed_levels = 0;
    std::uint64_t bytes_per_pixel = 1;
    std::uint32_t image = 0;
    std::uint32_t base_level = 0;
    std::uint32_t tile = 512;
    std::uint32_t block = 512;
    PyramidMode mode = PyramidMode::None;
};

[[nodiscard]] core::Result<LevelPlan>
check_level_region(const core::ImageInfo& image, std::uint32_t level,
                   const std::optional<core::Region>& region, PyramidMode mode,
                   std::optional<std::uint32_t> levels, std::uint32_t tile);

core::ImageInfo export_image_info(const core::ImageInfo& image, const LevelPlan& plan);

core::Error mean_pyramid_too_large(std::string message);

// A block as handed to the sink; same shape as a plane.
using Block = core::Plane;

[[nodiscard]] core::Result<void> check_block(const Block& block, std::uint32_t width,
                                             std::uint32_t height, core::PixelType type,
                                             std::uint32_t samples);

Block downsample_mean(const Block& block);

struct PlanePiece {
    std::string digest{};
    std::uint64_t level = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

using TileSink = std::function<core::Result<void>(std::uint64_t level, std::uint32_t x,
                                                  std::uint32_t y, const Block& block)>;

[[nodiscard]] core::Result<std::vector<PlanePiece>>
write_plane_levels(const core::Dataset& dataset, const LevelPlan& plan, core::PlaneIndex plane,
                   core::PixelType type, std::uint32_t samples, const TileSink& sink);

} // namespace tarnwhistle::ometiff::pyramid

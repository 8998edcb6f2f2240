#pragma once
// The pyramid-mode writer: images that need block-wise treatment (a region, a source level, the
// source's own pyramid, or planes too large to hold whole) are read block by block, every block
// of every planned level is stored into its level array, and the blocks are read back and
// compared with the digests taken when they were read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/dataset.hpp"
#include "core/plate_summary.hpp"
#include "core/result.hpp"
#include "ometiff/export.hpp"
#include "ometiff/pyramid.hpp"
#include "omezarr/export_options.hpp"
#include "omezarr/pixels.hpp"
#include "omezarr/plan.hpp"
#include "zarr_store/store.hpp"

namespace tarnwhistle::omezarr::tiled {

// Where the blocks of one plane go: the image's level arrays and its channel ranges, and the
// plane's place in them.
struct TileWriteContext {
    const std::vector<zarr_store::Array>* levels = nullptr;
    std::vector<pixels::ChannelRange>* ranges = nullptr;
    std::uint64_t t = 0;
    std::uint64_t z = 0;
    std::uint64_t first_channel = 0; // channel position × samples
    std::uint32_t samples = 1;
    std::size_t sample_size = 1;
};

// The block digests of one written plane and its place in the output arrays.
struct PlaneBlockDigests {
    std::vector<ometiff::pyramid::PlanePiece> blocks{};
    std::uint64_t image = 0; // position in the plan
    std::uint64_t t = 0;
    std::uint64_t z = 0;
    std::uint64_t first_channel = 0;
};

struct PyramidOutcome {
    std::uint64_t planes_written = 0;
    std::uint64_t ome_xml_bytes = 0;
    std::vector<ometiff::ExportResolution> resolutions{};
};

// Stores one block of level `level` at (x, y) of that level, one sample at a time.
[[nodiscard]] core::Result<void> write_tile(const TileWriteContext& context, std::uint64_t level,
                                            std::uint32_t x, std::uint32_t y,
                                            const ometiff::pyramid::Block& block);

// The level plan of every image, in plan order; the first refused level, region or size ends it.
[[nodiscard]] core::Result<std::vector<ometiff::pyramid::LevelPlan>>
plan_levels(const lib::ExportPlan& plan, const ExportOptions& options);

// `before_verify` (tests only) may change the written store before it is read back.
[[nodiscard]] core::Result<PyramidOutcome>
write_pyramid(const core::Dataset& dataset, const core::FileInfo& info, const lib::ExportPlan& plan,
              const std::filesystem::path& output, const ExportOptions& options,
              const ExportHooks& hooks, const std::optional<core::PlateSummary>& plate,
              void (*before_verify)(const std::filesystem::path&) = nullptr);

// Reads every recorded block back out of the level arrays reopened from disk and compares its
// digest; the count of differing blocks is an error.
[[nodiscard]] core::Result<void> verify_blocks(const std::filesystem::path& output,
                                               const lib::ExportPlan& plan,
                                               const std::vector<std::size_t>& level_counts,
                                               const std::vector<PlaneBlockDigests>& digests);

} // namespace tarnwhistle::omezarr::tiled

#pragma once
// The export plan: which images are written where in the store, with which channels, z and t
// indices and level sizes, and which images are left out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.hpp"
#include "core/info.hpp"
#include "core/plate_summary.hpp"
#include "core/result.hpp"
#include "omezarr/export_options.hpp"

namespace tarnwhistle::omezarr::lib {

struct ExportImage {
    std::string path{}; // group path: "/", "/{n}", or "/{row}/{column}/{field}"
    std::vector<std::uint32_t> c_indices{};
    std::vector<std::uint32_t> z_indices{};
    std::vector<std::uint32_t> t_indices{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> level_sizes{}; // plane-mode levels
    std::optional<std::pair<std::string, std::string>> well_position{}; // row letters, column
    const core::ImageInfo* image = nullptr; // inside the file information, which outlives the plan
};

struct ExportPlan {
    std::vector<ExportImage> images{};
    std::vector<std::uint32_t> skipped{}; // ascending
    bool plate = false;
};

// The indices start ≤ i < end that `values` lists (every one when it is empty), ascending, once.
std::vector<std::uint32_t> selected_indices(std::span<const std::uint32_t> values,
                                            std::uint32_t start, std::uint32_t end);

// Whether the image must go through the block-wise writer: a region, a source level, the
// source's own pyramid, or a full-resolution plane above 256 MiB.
bool needs_pyramid_writer(const core::ImageInfo& image, const ExportOptions& options);

// Max(samples per pixel, 1) × width × height × sample size of the full-resolution plane.
std::uint64_t full_plane_bytes(const core::ImageInfo& image);

[[nodiscard]] core::Result<ExportPlan> build_plan(const core::FileInfo& info,
                                                  const std::optional<core::PlateSummary>& plate,
                                                  const core::Dataset& dataset,
                                                  const ExportOptions& options);

} // namespace tarnwhistle::omezarr::lib

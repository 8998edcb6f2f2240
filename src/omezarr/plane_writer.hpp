#pragma once
// The plane-mode writer: every selected plane is read whole, checked and digested where it was
// read, stored into level 0 and, by repeated 2×2 means of one sample at a time, into every
// further level; then the image's group document, and at the end the OME group.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.hpp"
#include "core/parallel/read_planes.hpp"
#include "core/plane.hpp"
#include "core/plate_summary.hpp"
#include "core/result.hpp"
#include "omezarr/export_options.hpp"
#include "omezarr/pixels.hpp"
#include "omezarr/plan.hpp"
#include "zarr_store/store.hpp"

namespace tarnwhistle::omezarr::lib {

struct PlaneDigest {
    std::string digest{};
    std::uint64_t image = 0; // position in the plan
    std::uint64_t t = 0;
    std::uint64_t c = 0; // first output channel: channel position × samples
    std::uint64_t z = 0;
};

struct CheckedPlane {
    core::Plane plane{};
    std::string digest{};
};

struct PlaneWriteContext {
    std::vector<std::array<std::uint32_t, 3>> positions{}; // (t, z, c) per plan index
    std::vector<PlaneDigest>* digests = nullptr;
    std::uint64_t image_position = 0;
    std::uint32_t samples = 1;
    std::size_t sample_size = 1;
    std::vector<pixels::ChannelRange>* ranges = nullptr;
    const core::ImageInfo* image = nullptr;
    const std::vector<zarr_store::Array>* levels = nullptr;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>* level_sizes = nullptr;
    std::uint64_t* planes_written = nullptr;
    const std::function<void(std::uint64_t, std::uint64_t)>* progress = nullptr;
    std::uint64_t total_planes = 0;
};

struct PlaneOutcome {
    std::vector<PlaneDigest> digests{};
    std::uint64_t planes_written = 0;
    std::uint64_t ome_xml_bytes = 0;
};

// The plane with its digest when its size, type and samples are the image's; else the
// corrupt-file error under `format_label`.
[[nodiscard]] core::Result<CheckedPlane>
check_plane(const core::ImageInfo& image, std::uint32_t samples, std::string_view format_label,
            const core::parallel::PlaneRequest& request, core::Plane plane);

[[nodiscard]] core::Result<void> write_plane(PlaneWriteContext& context, std::size_t plan_index,
                                             CheckedPlane plane);

// The label of plane check errors: the format id for czi, nd2 and lif, else "source".
std::string_view format_label(std::string_view format_id);

[[nodiscard]] core::Result<PlaneOutcome>
write_planes(const core::Dataset& dataset, const core::FileInfo& info, const ExportPlan& plan,
             const std::filesystem::path& output, const ExportOptions& options,
             const ExportHooks& hooks, const std::optional<core::PlateSummary>& plate);

} // namespace tarnwhistle::omezarr::lib

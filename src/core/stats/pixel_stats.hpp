#pragma once
// Pixel statistics of the images of one data set: per plane, per (image, channel) and per image,
// each also split by sample component, optionally after a maximum-intensity projection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.hpp"
#include "core/info.hpp"
#include "core/stats/read_plan.hpp"
#include "core/stats/workers.hpp"

namespace tarnwhistle::core::stats {

// Plane requests one call may build (the declared sizes of a tiny file could name trillions).
inline constexpr std::uint64_t kMaxPlaneRequests = 16'777'216;

struct PixelStatsRequest {
    std::vector<std::string> select{};
    std::optional<std::uint32_t> image{};
    std::optional<Region> region{};
    std::uint32_t level = 0;
    std::uint32_t bins = 0;
    bool log_bins = false;
    bool per_plane = true;
    std::optional<MipAxis> mip{};
};

struct ChannelStats {
    std::uint32_t image = 0;
    std::uint32_t c = 0;
    std::optional<std::string> name{};
    std::optional<std::string> image_name{};
    std::uint64_t planes = 0;
    PixelStats stats{};
    std::vector<ComponentStats> components{};
};

struct ImageStats {
    std::uint32_t image = 0;
    std::optional<std::string> name{};
    PixelType pixel_type = PixelType::Uint8;
    std::uint64_t planes = 0;
    PixelStats stats{};
    std::vector<ComponentStats> components{};
};

struct PixelStatsReport {
    std::string path{};
    std::string format{};
    std::uint32_t level = 0;
    std::optional<Region> region{};
    std::vector<std::string> select{};
    std::uint32_t bins = 0;
    std::vector<PlaneStats> planes{};
    std::vector<ChannelStats> channels{};
    std::vector<ImageStats> images{};
    std::optional<MipAxis> mip{};
    std::vector<std::uint32_t> images_skipped{};
};

// "z" or "Z" → z, "t" or "T" → t; none for any other text.
std::optional<MipAxis> mip_axis(std::string_view text);
// Why a projection text was refused.
std::string mip_refusal(std::string_view text);

// The indices of one axis that a selection list keeps among 0 … size − 1, ascending; the whole
// axis for an empty list.
std::vector<std::uint32_t> selected_indices(const std::vector<std::uint32_t>& listed,
                                            std::uint32_t size);

// How many indices selected_indices answers, without building the list.
std::uint64_t selected_count(const std::vector<std::uint32_t>& listed, std::uint32_t size);

// The saturation level an unsigned 8-, 16- or 32-bit image declares through its significant
// bits; none otherwise.
std::optional<DeclaredLevel> declared_level(const ImageInfo& image);

[[nodiscard]] Result<PixelStatsReport> pixel_stats(const Dataset& dataset, const FileInfo& info,
                                                   const PixelStatsRequest& request,
                                                   const StatsContext& context);

} // namespace tarnwhistle::core::stats

#pragma once
// Planning and running the plane reads of pixel statistics: most planes are read whole on the
// threads of the parallel plane reader; planes of 256 MiB or more of tiled or pyramidal images are
// read as bands of about 8 MiB and accumulated strip by strip.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/dataset.hpp"
#include "core/info.hpp"
#include "core/parallel/read_planes.hpp"
#include "core/stats/workers.hpp"

namespace tarnwhistle::core::stats {

// What a statistics call may use besides its data set: an opener of further handles of the same
// input, so planes can be read on several handles at once.
struct StatsContext {
    std::optional<parallel::Opener> opener{};
};

// Planes at least this large are read in bands when the image is tiled or has a pyramid.
inline constexpr std::uint64_t kBandedPlaneBytes = 268'435'456;
// The bytes one band aims at.
inline constexpr std::uint64_t kBandBytes = 8'388'608;
// Band rows when the level states no tile height.
inline constexpr std::uint32_t kDefaultTileRows = 64;

enum class WorkKind : std::uint8_t { WholePlane, Band, BandList };

struct WorkItem {
    WorkKind kind = WorkKind::WholePlane;
    parallel::PlaneRequest request{}; // a band item's region is its band
    bool last_band = false;
    std::vector<Region> bands{}; // band-list items
    std::uint64_t memory = 0;    // band-list items: bytes held at most
};

struct ReadPlan {
    std::vector<WorkItem> items{};
    std::uint64_t plane_bytes = 0; // handed to the parallel reader
};

// The size of an image at a level: level 0 its own size, another level the size of that entry of
// its resolution levels; none for a level it does not list.
std::optional<std::pair<std::uint32_t, std::uint32_t>> level_size_check(const ImageInfo& image,
                                                                        std::uint32_t level);

// Bytes of one plane of the request: region or level size (full size when the level is not
// listed) × samples × sample size, saturating.
std::uint64_t request_plane_bytes(const ImageInfo& image, const parallel::PlaneRequest& request);

// The work items of a plane list, in list order. `images` is looked up by image index. Planes
// above `plane_limit` (the largest plane a reader will hand over whole for this file) are banded
// like those of 256 MiB or more, and bands then stay within it.
ReadPlan plan_reads(const Dataset& dataset, std::span<const ImageInfo> images,
                    std::span<const parallel::PlaneRequest> planes, std::uint64_t plane_limit);

// Reads every plane of the list and records each exactly once, in list order.
[[nodiscard]] Result<void> read_plane_list(const Dataset& dataset,
                                           std::span<const ImageInfo> images,
                                           std::span<const parallel::PlaneRequest> planes,
                                           std::uint64_t plane_limit, const StatsContext& context,
                                           RecordingContext& ctx);

} // namespace tarnwhistle::core::stats

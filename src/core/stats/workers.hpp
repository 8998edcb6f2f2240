#pragma once
// The per-plane work of pixel statistics: a plane (whole, in bands, or streamed as strips) becomes
// a PlaneSummary; projections keep a running maximum; every summary is recorded into the
// per-plane list and the per-(image, channel) and per-image aggregates on the consuming thread,
// in a fixed order, so results do not depend on thread timing.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/dataset.hpp"
#include "core/parallel/read_planes.hpp"
#include "core/stats/accumulate_samples.hpp"
#include "core/stats/accumulator.hpp"
#include "core/stats/plane_summary.hpp"

namespace tarnwhistle::core::stats {

enum class MipAxis : std::uint8_t { Z, T };

// One plane's statistics in the answer.
struct PlaneStats {
    parallel::PlaneRequest request{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelType pixel_type = PixelType::Uint8;
    PixelStats stats{};
    std::vector<ComponentStats> components{};
};

// The planes merged into one channel or image so far.
struct Aggregate {
    SampleSummary summary{};
    std::uint64_t planes = 0;
    std::vector<SampleSummary> components{};
    PixelType pixel_type = PixelType::Uint8;
    std::uint32_t samples_per_pixel = 1;
};

using PlaneKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

inline PlaneKey plane_key(const parallel::PlaneRequest& r) {
    return {r.image, r.c, r.z, r.t};
}

// A band of whole rows of one plane; `height` holds its rows.
using Strip = Plane;

// The accumulators of a plane that arrives in strips.
struct StripGroup {
    std::vector<SampleAccumulator> accumulators{};
    std::optional<DeclaredLevel> declared{};
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
    std::uint32_t samples_per_pixel = 1;
    PixelType pixel_type = PixelType::Uint8;
};

// Owned by one statistics call; touched only by the consuming thread, except that worker threads
// read `declared` and `banded` while a run of reads is under way.
struct RecordingContext {
    bool per_plane = true;
    std::vector<PlaneStats> planes{};
    std::uint32_t bins = 0;
    bool log_bins = false;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Aggregate> channels{};
    std::map<std::uint32_t, std::optional<DeclaredLevel>> declared{};
    std::map<std::uint32_t, Aggregate> images{};
    std::set<PlaneKey> banded{};
    // The band plane being assembled from consecutive band reads.
    std::optional<StripGroup> strip_group{};
    // The projection in progress.
    MipAxis mip_axis = MipAxis::Z;
    std::optional<parallel::PlaneRequest> mip_request{};
    std::optional<Plane> mip_plane{};
};

std::optional<DeclaredLevel> declared_for(const RecordingContext& ctx, std::uint32_t image);

StripGroup new_strip_group(const Strip& first, const std::optional<DeclaredLevel>& declared);
// Fails when the strip differs from the group in width, pixel type or samples per pixel.
[[nodiscard]] Result<void> add_strip(StripGroup& group, const Strip& strip);
// The plane summary of everything added (width and rows from the group).
PlaneSummary finish_strip_group(StripGroup&& group);

// Reads the bands of one plane with one read_regions call on a producer thread of its own and
// accumulates them on the calling thread as they arrive, at most one strip waiting between.
[[nodiscard]] Result<PlaneSummary> spawn_workers(const RecordingContext& ctx,
                                                 const Dataset& dataset,
                                                 const parallel::PlaneRequest& request,
                                                 std::span<const Region> bands);

// What the reader's worker threads hand back: the band buffer of a banded plane, else the
// plane's summary.
using PlaneResult = std::variant<Plane, PlaneSummary>;

PlaneResult plane_result(const RecordingContext& ctx, const parallel::PlaneRequest& request,
                         Plane plane);

// Consumes one result in work-item order: a summary is recorded; a band joins the current strip
// group, which is finished and recorded at the plane's last band.
[[nodiscard]] Result<void> plane_job(RecordingContext& ctx, const parallel::PlaneRequest& request,
                                     bool last_band, PlaneResult result);

// Joins a plane to the projection in progress, or closes it and starts a new one.
[[nodiscard]] Result<void> mip_step(RecordingContext& ctx, const parallel::PlaneRequest& request,
                                    Plane plane);
// Closes the projection in progress, if any.
void mip_flush(RecordingContext& ctx);

void record_plane(RecordingContext& ctx, const parallel::PlaneRequest& request, std::uint32_t width,
                  std::uint32_t height, PixelType pixel_type, std::uint32_t samples_per_pixel,
                  const SampleSummary& summary, std::span<const SampleSummary> components);

} // namespace tarnwhistle::core::stats

#include "core/stats/read_plan.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/checked_math.hpp"
#include "core/info/resolution_level.hpp"
#include "core/parallel/thread_scope.hpp"

namespace tarnwhistle::core::stats {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > kMax64 / a) return kMax64;
    return a * b;
}

// Bands of whole rows aligned to multiples of `rows` counted from row 0 of the level.
std::vector<Region> cut_bands(const Region& area, std::uint32_t rows) {
    std::vector<Region> bands;
    const std::uint64_t end = std::uint64_t{area.y} + area.height;
    for (std::uint64_t s = area.y; s < end;) {
        const std::uint64_t e = std::min((s / rows + 1) * rows, end);
        bands.push_back(Region{area.x, static_cast<std::uint32_t>(s), area.width,
                               static_cast<std::uint32_t>(e - s)});
        s = e;
    }
    return bands;
}

// Runs whole-plane and band items through the parallel reader.
Result<void> read_run(const Dataset& dataset, std::span<const WorkItem> run,
                      std::uint64_t plane_bytes, const StatsContext& context,
                      RecordingContext& ctx) {
    std::vector<parallel::PlaneRequest> requests;
    requests.reserve(run.size());
    ctx.banded.clear();
    for (const WorkItem& item : run) {
        requests.push_back(item.request);
        if (item.kind == WorkKind::Band) ctx.banded.insert(plane_key(item.request));
    }
    const RecordingContext& shared = ctx;
    const std::function<Result<PlaneResult>(const parallel::PlaneRequest&, Plane)> per_plane =
        [&shared](const parallel::PlaneRequest& r, Plane p) -> Result<PlaneResult> {
        return plane_result(shared, r, std::move(p));
    };
    const std::function<Result<void>(std::size_t, PlaneResult)> consumer = [&](std::size_t i,
                                                                               PlaneResult result) {
        return plane_job(ctx, run[i].request, run[i].last_band, std::move(result));
    };
    auto done =
        parallel::read_planes<PlaneResult>(dataset, context.opener ? &*context.opener : nullptr,
                                           requests, plane_bytes, per_plane, consumer);
    ctx.banded.clear();
    ctx.strip_group.reset();
    return done;
}

// Runs band-list items in rounds: the first item of a round on the calling thread with the
// caller's data set, the others on threads of their own with handles from the opener.
Result<void> read_band_lists(const Dataset& dataset, std::span<const WorkItem> run,
                             const StatsContext& context, RecordingContext& ctx) {
    std::uint64_t largest = 1;
    for (const WorkItem& item : run)
        largest = std::max(largest, item.memory);
    for (std::size_t first = 0; first < run.size();) {
        std::size_t round = 1;
        if (context.opener) {
            const std::uint64_t fits =
                std::max<std::uint64_t>(parallel::kInFlightBytes / largest, 1);
            round = static_cast<std::size_t>(std::min<std::uint64_t>(
                {fits, std::max<std::size_t>(parallel::current_num_threads(), 1),
                 run.size() - first}));
        }
        std::vector<DatasetPtr> opened;
        for (std::size_t i = 1; i < round; ++i) {
            TW_TRY(handle, (*context.opener)());
            opened.push_back(std::move(handle));
        }
        std::vector<std::optional<Result<PlaneSummary>>> results(round);
        const RecordingContext& shared = ctx;
        auto ran = parallel::thread_scope([&](parallel::ThreadScope& scope) -> Result<void> {
            for (std::size_t i = 1; i < round; ++i) {
                TW_CHECK(scope.spawn([&, i] {
                    const WorkItem& item = run[first + i];
                    results[i].emplace(
                        spawn_workers(shared, *opened[i - 1], item.request, item.bands));
                }));
            }
            const WorkItem& item = run[first];
            results[0].emplace(spawn_workers(shared, dataset, item.request, item.bands));
            return {};
        });
        TW_CHECK(ran);
        for (std::size_t i = 0; i < round; ++i) {
            TW_TRY(s, std::move(*results[i]));
            record_plane(ctx, run[first + i].request, s.width, s.height, s.pixel_type,
                         s.samples_per_pixel, s.summary, s.components);
        }
        first += round;
    }
    return {};
}

} // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> level_size_check(const ImageInfo& image,
                                                                        std::uint32_t level) {
    if (level == 0) return std::pair{image.size_x, image.size_y};
    for (const ResolutionLevel& l : info::resolution_levels(image))
        if (l.level == level) return std::pair{l.size_x, l.size_y};
    return std::nullopt;
}

std::uint64_t request_plane_bytes(const ImageInfo& image, const parallel::PlaneRequest& request) {
    std::uint64_t width = image.size_x;
    std::uint64_t height = image.size_y;
    if (request.region) {
        width = request.region->width;
        height = request.region->height;
    } else if (auto size = level_size_check(image, request.level)) {
        width = size->first;
        height = size->second;
    }
    const std::uint64_t samples = std::max<std::uint32_t>(image.samples_per_pixel, 1);
    return sat_mul(sat_mul(sat_mul(width, height), samples), pixel_type_size(image.pixel_type));
}

ReadPlan plan_reads(const Dataset& dataset, std::span<const ImageInfo> images,
                    std::span<const parallel::PlaneRequest> planes, std::uint64_t plane_limit) {
    ReadPlan plan;
    const std::uint64_t banded_from = std::min(kBandedPlaneBytes, saturating_add(plane_limit, 1));
    const std::uint64_t band_bytes = std::max<std::uint64_t>(std::min(kBandBytes, plane_limit), 1);
    std::unordered_map<std::uint32_t, const ImageInfo*> by_index;
    for (const ImageInfo& im : images)
        by_index[im.index] = &im;
    for (const parallel::PlaneRequest& request : planes) {
        auto found = by_index.find(request.image);
        if (found == by_index.end()) {
            plan.items.push_back(WorkItem{WorkKind::WholePlane, request});
            continue;
        }
        const ImageInfo& image = *found->second;
        const bool streams = dataset.capability_flag();
        const std::uint64_t bytes = request_plane_bytes(image, request);
        auto whole = [&] {
            plan.items.push_back(WorkItem{WorkKind::WholePlane, request});
            plan.plane_bytes = std::max(plan.plane_bytes, bytes);
        };
        if (bytes < banded_from) {
            whole();
            continue;
        }
        const std::vector<ResolutionLevel> levels = info::resolution_levels(image);
        const ResolutionLevel* level = nullptr;
        for (const ResolutionLevel& l : levels)
            if (l.level == request.level) {
                level = &l;
                break;
            }
        const bool tiled = level != nullptr && level->tile_height && *level->tile_height != 0;
        if (level == nullptr || (levels.size() == 1 && !tiled)) {
            whole();
            continue;
        }
        const std::uint32_t tile_rows = tiled ? *level->tile_height : kDefaultTileRows;
        const Region area =
            request.region ? *request.region : Region{0, 0, level->size_x, level->size_y};
        if (area.height == 0 ||
            std::uint64_t{area.y} + area.height > std::numeric_limits<std::uint32_t>::max()) {
            whole();
            continue;
        }
        const std::uint64_t row_bytes = bytes / area.height;
        const std::uint64_t unit = streams ? 1 : tile_rows;
        const std::uint64_t rows = std::min<std::uint64_t>(
            sat_mul(unit,
                    std::max<std::uint64_t>(
                        1, band_bytes / std::max<std::uint64_t>(sat_mul(unit, row_bytes), 1))),
            std::numeric_limits<std::uint32_t>::max());
        std::vector<Region> bands = cut_bands(area, static_cast<std::uint32_t>(rows));
        std::uint32_t tallest = 0;
        for (const Region& b : bands)
            tallest = std::max(tallest, b.height);
        const std::uint64_t held = sat_mul(4, sat_mul(tallest, row_bytes));
        if (streams) {
            WorkItem item{WorkKind::BandList, request};
            item.memory = saturating_add(held, sat_mul(2, sat_mul(tile_rows, row_bytes)));
            item.bands = std::move(bands);
            plan.items.push_back(std::move(item));
            continue;
        }
        for (std::size_t i = 0; i < bands.size(); ++i) {
            WorkItem item{WorkKind::Band, request};
            item.request.region = bands[i];
            item.last_band = i + 1 == bands.size();
            plan.items.push_back(std::move(item));
        }
        plan.plane_bytes = std::max({plan.plane_bytes, held, banded_from});
    }
    return plan;
}

Result<void> read_plane_list(const Dataset& dataset, std::span<const ImageInfo> images,
                             std::span<const parallel::PlaneRequest> planes,
                             std::uint64_t plane_limit, const StatsContext& context,
                             RecordingContext& ctx) {
    const ReadPlan plan = plan_reads(dataset, images, planes, plane_limit);
    std::span<const WorkItem> items(plan.items);
    for (std::size_t first = 0; first < items.size();) {
        const bool lists = items[first].kind == WorkKind::BandList;
        std::size_t end = first + 1;
        while (end < items.size() && (items[end].kind == WorkKind::BandList) == lists)
            ++end;
        const auto run = items.subspan(first, end - first);
        if (lists) {
            TW_CHECK(read_band_lists(dataset, run, context, ctx));
        } else {
            TW_CHECK(read_run(dataset, run, plan.plane_bytes, context, ctx));
        }
        first = end;
    }
    return {};
}

} // namespace tarnwhistle::core::stats

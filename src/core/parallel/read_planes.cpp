#include "core/parallel/read_planes.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

namespace tarnwhistle::core::parallel {

namespace {

bool same_region(const PlaneRequest& a, const PlaneRequest& b) {
    if (a.region.has_value() != b.region.has_value()) return false;
    if (!a.region) return true;
    return a.region->x == b.region->x && a.region->y == b.region->y &&
           a.region->width == b.region->width && a.region->height == b.region->height;
}

} // namespace

std::vector<Batch> plan_batches(const ChunkDepth& chunk_depth,
                                std::span<const PlaneRequest> requests, std::uint64_t plane_bytes) {
    const std::uint64_t bytes = std::max<std::uint64_t>(plane_bytes, 1);
    const std::size_t limit = bytes > kMaxBatchBytes
                                  ? 1
                                  : static_cast<std::size_t>(std::min<std::uint64_t>(
                                        kMaxBatchPlanes, kMaxBatchBytes / bytes));
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> depths;
    auto depth_of = [&](const PlaneRequest& r) {
        auto [it, fresh] = depths.try_emplace({r.image, r.level}, 1);
        if (fresh) it->second = std::max<std::uint64_t>(chunk_depth(r.image, r.level), 1);
        return it->second;
    };
    std::vector<Batch> batches;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const PlaneRequest& r = requests[i];
        const std::uint64_t depth = depth_of(r);
        bool extend = false;
        if (!batches.empty() && i > 0 && depth > 1) {
            const PlaneRequest& p = requests[i - 1];
            const std::uint64_t previous_depth = depth_of(p);
            extend = previous_depth > 1 && p.image == r.image && p.level == r.level &&
                     same_region(p, r) && p.z / previous_depth == r.z / depth &&
                     batches.back().end - batches.back().first < limit;
        }
        if (extend) {
            batches.back().end = i + 1;
        } else {
            batches.push_back({i, i + 1});
        }
    }
    return batches;
}

std::size_t wave_size(std::span<const Batch> batches, std::uint64_t plane_bytes,
                      std::size_t threads) {
    std::uint64_t longest = 1;
    for (const Batch& b : batches)
        longest = std::max<std::uint64_t>(longest, b.end - b.first);
    const std::uint64_t batch_bytes =
        plane_bytes != 0 && longest > std::numeric_limits<std::uint64_t>::max() / plane_bytes
            ? std::numeric_limits<std::uint64_t>::max()
            : plane_bytes * longest;
    const std::uint64_t fits =
        std::max<std::uint64_t>(kWaveBytes / std::max<std::uint64_t>(batch_bytes, 1), 1);
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(fits, std::max<std::size_t>(threads, 1)));
}

Result<Plane> read_request(const Dataset& dataset, const PlaneRequest& r) {
    const PlaneIndex index{r.c, r.z, r.t};
    if (r.region) return dataset.read_region_level(r.image, index, r.level, *r.region);
    return dataset.read_plane_level(r.image, index, r.level);
}

namespace detail {

Result<const Dataset*> HandleShelf::take() {
    {
        std::lock_guard lk(mu_);
        if (!idle_.empty()) {
            const Dataset* d = idle_.back();
            idle_.pop_back();
            return d;
        }
    }
    TW_TRY(opened, opener_());
    std::lock_guard lk(mu_);
    owned_.push_back(std::move(opened));
    return owned_.back().get();
}

void HandleShelf::give_back(const Dataset* handle) {
    std::lock_guard lk(mu_);
    idle_.push_back(handle);
}

} // namespace detail

} // namespace tarnwhistle::core::parallel

#pragma once
// Runs the per-chunk work of a plane or region read: each chunk is read, decoded and placed by one
// worker, so no step runs on the calling thread alone and each part of the answer is first
// touched by the thread that fills it.

#include <atomic>
#include <cstddef>
#include <vector>

#include "core/parallel/parallel_map.hpp"
#include "core/result.hpp"

namespace tarnwhistle::tiff::decode {

// Calls place(k) for k in [0, count), on the work pool when `parallel`. Answers the error of the
// lowest-numbered chunk that failed, as a serial loop would; chunks after a failure are skipped.
template <class F> core::Result<void> for_each_chunk(std::size_t count, bool parallel, F&& place) {
    if (!parallel || count < 2) {
        for (std::size_t k = 0; k < count; ++k)
            TW_CHECK(place(k));
        return {};
    }
    std::atomic<std::size_t> first_failure{count};
    std::vector<core::Result<void>> results =
        core::parallel::parallel_map(count, [&](std::size_t k) -> core::Result<void> {
            if (k > first_failure.load(std::memory_order_relaxed)) return {};
            core::Result<void> r = place(k);
            if (!r) {
                std::size_t seen = first_failure.load(std::memory_order_relaxed);
                while (k < seen && !first_failure.compare_exchange_weak(seen, k))
                    ;
            }
            return r;
        });
    for (core::Result<void>& r : results)
        if (!r) return r;
    return {};
}

} // namespace tarnwhistle::tiff::decode

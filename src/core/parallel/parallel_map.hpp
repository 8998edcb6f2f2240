#pragma once
// Data-parallel loops over an index range on the current pool.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/parallel/join.hpp"
#include "core/parallel/pool.hpp"

namespace tarnwhistle::core::parallel {

namespace detail {

// Pieces per thread: enough that a slow piece is balanced by the others, few enough that
// queueing costs little beside the work.
inline constexpr std::size_t kPiecesPerThread = 8;

template <class F>
void split_for(std::size_t lo, std::size_t hi, std::size_t piece, F& f, std::atomic<bool>& failed) {
    if (hi - lo <= piece) {
        // After a failure the remaining pieces are skipped; the exception is on its way up.
        if (failed.load(std::memory_order_relaxed)) return;
        try {
            for (std::size_t i = lo; i < hi; ++i)
                f(i);
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
            throw;
        }
        return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    (void)join([&] { split_for(lo, mid, piece, f, failed); },
               [&] { split_for(mid, hi, piece, f, failed); });
}

} // namespace detail

// Calls f(i) for every i in [begin, end), in parallel pieces of at least `grain` indices (0 counts
// as 1). On a single-thread pool everything runs on the calling thread, in order. When a call
// throws, pieces not yet started are skipped and, once every running piece has ended, one of the
// exceptions is rethrown here.
template <class F> void parallel_for(std::size_t begin, std::size_t end, std::size_t grain, F&& f) {
    if (begin >= end) return;
    const std::size_t n = end - begin;
    const std::size_t threads = current_num_threads();
    const std::size_t pieces = threads * detail::kPiecesPerThread;
    const std::size_t piece = std::max({grain, std::size_t{1}, n / pieces + (n % pieces != 0)});
    if (threads <= 1 || n <= piece) {
        for (std::size_t i = begin; i < end; ++i)
            f(i);
        return;
    }
    std::atomic<bool> failed{false};
    detail::split_for(begin, end, piece, f, failed);
}

// The values f(0) … f(count − 1), computed in parallel and answered in index order. Exceptions
// as for parallel_for.
template <class F>
auto parallel_map(std::size_t count, F&& f, std::size_t grain = 1)
    -> std::vector<std::decay_t<std::invoke_result_t<F&, std::size_t>>> {
    using Value = std::decay_t<std::invoke_result_t<F&, std::size_t>>;
    static_assert(!std::is_void_v<Value>, "parallel_map needs a value; use parallel_for");
    // vector<bool> packs bits, so parallel writes to neighbours would race: go through optional.
    if constexpr (std::is_default_constructible_v<Value> && !std::is_same_v<Value, bool>) {
        std::vector<Value> out(count);
        parallel_for(0, count, grain, [&](std::size_t i) { out[i] = f(i); });
        return out;
    } else {
        std::vector<std::optional<Value>> slots(count);
        parallel_for(0, count, grain, [&](std::size_t i) { slots[i].emplace(f(i)); });
        std::vector<Value> out;
        out.reserve(count);
        for (auto& slot : slots)
            out.push_back(std::move(*slot));
        return out;
    }
}

} // namespace tarnwhistle::core::parallel

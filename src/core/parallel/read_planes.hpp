#pragma once
// Reading many planes of one data set, each turned into a value on the thread that read it and
// handed to a consumer on the calling thread in request order. With an opener of further handles
// the planes are read in batches on the pool, wave after wave, so memory in flight stays bounded.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/dataset.hpp"
#include "core/parallel/pool.hpp"
#include "core/result.hpp"

namespace tarnwhistle::core::parallel {

// One plane to read: the whole plane, or a region of it in the coordinates of the level read.
struct PlaneRequest {
    std::optional<Region> region{};
    std::uint32_t image = 0;
    std::uint32_t c = 0;
    std::uint32_t z = 0;
    std::uint32_t t = 0;
    std::uint32_t level = 0;
};

// Requests [first, end) of a list, read one after the other by one handle.
struct Batch {
    std::size_t first = 0;
    std::size_t end = 0;
};

// Opens one more independent data set of the same input; may be called from any pool thread.
using Opener = std::function<Result<DatasetPtr>()>;

// How many consecutive z planes of (image, level) one stored chunk holds.
using ChunkDepth = std::function<std::uint64_t(std::uint32_t image, std::uint32_t level)>;

// A batch holds at most this many requests and this many bytes of planes (but at least one).
inline constexpr std::size_t kMaxBatchPlanes = 64;
inline constexpr std::uint64_t kMaxBatchBytes = 134'217'728;
// Bytes of planes in flight at once. The calling thread folds one wave while the pool reads the
// next, so each wave gets half.
inline constexpr std::uint64_t kInFlightBytes = 1'073'741'824;
inline constexpr std::uint64_t kWaveBytes = kInFlightBytes / 2;

// Consecutive requests that fall into one stored chunk, in list order; every request lies in
// exactly one batch. `plane_bytes` is the largest plane any request yields.
std::vector<Batch> plan_batches(const ChunkDepth& chunk_depth,
                                std::span<const PlaneRequest> requests, std::uint64_t plane_bytes);

// Batches that run at once: the wave budget over the bytes of the longest batch, at most the
// pool's threads, at least 1.
std::size_t wave_size(std::span<const Batch> batches, std::uint64_t plane_bytes,
                      std::size_t threads);

// The plane or region a request names, read through the data set.
[[nodiscard]] Result<Plane> read_request(const Dataset& dataset, const PlaneRequest& request);

namespace detail {

// Idle handles: the caller's data set and those the opener made, the last returned reused first.
class HandleShelf {
public:
    HandleShelf(const Dataset& own, const Opener& opener) : opener_(opener) {
        idle_.push_back(&own);
    }
    [[nodiscard]] Result<const Dataset*> take();
    void give_back(const Dataset* handle);

private:
    const Opener& opener_;
    std::mutex mu_;
    std::vector<const Dataset*> idle_;
    std::vector<DatasetPtr> owned_; // closed when the shelf goes
};

// The results of one wave's batches, read by pool jobs; whoever starts it waits for it.
template <class V> class Wave {
public:
    using PerPlane = std::function<Result<V>(const PlaneRequest&, Plane)>;

    Wave(ThreadPool& pool, std::span<const PlaneRequest> requests, std::span<const Batch> batches,
         HandleShelf& shelf, const PerPlane& per_plane, const std::atomic<bool>& stop)
        : pool_(pool), latch_(batches.size()) {
        jobs_.reserve(batches.size());
        for (const Batch& b : batches)
            jobs_.push_back(std::make_unique<BatchJob>(
                *this, requests.subspan(b.first, b.end - b.first), shelf, per_plane, stop));
        for (auto& job : jobs_)
            pool_.push(job.get());
    }
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;
    ~Wave() { pool_.wait(latch_); }

    // Runs queued work of the pool until every batch of the wave has ended; rethrows the first
    // exception a batch threw.
    void wait() {
        pool_.wait(latch_);
        for (auto& job : jobs_)
            if (job->thrown) {
                auto e = std::exchange(job->thrown, nullptr);
                std::rethrow_exception(e);
            }
    }
    // The results in request order; the first error ends each batch's list.
    template <class Each> bool each(Each&& each_result) {
        for (auto& job : jobs_)
            for (auto& r : job->results)
                if (!each_result(r)) return false;
        return true;
    }

private:
    struct BatchJob : Job {
        BatchJob(Wave& wave, std::span<const PlaneRequest> requests, HandleShelf& shelf,
                 const PerPlane& per_plane, const std::atomic<bool>& stop)
            : wave(wave), requests(requests), shelf(shelf), per_plane(per_plane), stop(stop) {
            execute = &BatchJob::run;
        }
        static void run(Job* base) noexcept {
            auto* self = static_cast<BatchJob*>(base);
            try {
                self->read_all();
            } catch (...) {
                self->thrown = std::current_exception();
            }
            self->wave.latch_.count_down(self->wave.pool_);
        }
        void read_all() {
            if (stop.load(std::memory_order_relaxed)) return;
            auto handle = shelf.take();
            if (!handle) {
                results.emplace_back(tl::unexpected(std::move(handle).error()));
                return;
            }
            struct GiveBack {
                HandleShelf& shelf;
                const Dataset* handle;
                ~GiveBack() { shelf.give_back(handle); }
            } give_back{shelf, *handle};
            for (const PlaneRequest& r : requests) {
                if (stop.load(std::memory_order_relaxed)) return;
                auto plane = read_request(**handle, r);
                if (!plane) {
                    results.emplace_back(tl::unexpected(std::move(plane).error()));
                    return;
                }
                results.push_back(per_plane(r, std::move(*plane)));
                if (!results.back()) return;
            }
        }
        Wave& wave;
        std::span<const PlaneRequest> requests;
        HandleShelf& shelf;
        const PerPlane& per_plane;
        const std::atomic<bool>& stop;
        std::vector<Result<V>> results;
        std::exception_ptr thrown;
    };

    ThreadPool& pool_;
    Latch latch_;
    std::vector<std::unique_ptr<BatchJob>> jobs_;
};

} // namespace detail

// Reads every request and hands consumer(index, value) the per-plane function's values in
// request order; the first error in request order ends the call and is its result, and the
// consumer never sees a later index. The per-plane function runs on the thread that read the
// plane (possibly several at once); the consumer runs on the calling thread only.
//
// The pool is used only with an opener and two or more batches that can run at once. The calling
// thread then never blocks on a channel: while one wave is being read it folds the previous one,
// and it waits for a wave by running queued pool work, so a caller that is itself a pool worker
// cannot starve the pool. Two waves are in flight at most (kInFlightBytes in all).
template <class V>
[[nodiscard]] Result<void>
read_planes(const Dataset& dataset, const Opener* opener, std::span<const PlaneRequest> requests,
            std::uint64_t plane_bytes,
            const std::function<Result<V>(const PlaneRequest&, Plane)>& per_plane,
            const std::function<Result<void>(std::size_t, V)>& consumer) {
    const std::vector<Batch> batches = plan_batches(
        [&dataset](std::uint32_t image, std::uint32_t) { return dataset.planes_per_chunk(image); },
        requests, plane_bytes);
    const std::size_t waves_of = opener == nullptr || batches.size() < 2
                                     ? 1
                                     : wave_size(batches, plane_bytes, current_num_threads());
    if (waves_of < 2) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            TW_TRY(plane, read_request(dataset, requests[i]));
            TW_TRY(value, per_plane(requests[i], std::move(plane)));
            TW_CHECK(consumer(i, std::move(value)));
        }
        return {};
    }
    ThreadPool& pool = current_pool();
    detail::HandleShelf shelf(dataset, *opener);
    std::atomic<bool> stop{false};
    std::span<const Batch> all(batches);
    auto start = [&](std::size_t first) {
        const std::size_t n = std::min(waves_of, all.size() - first);
        return std::make_unique<detail::Wave<V>>(pool, requests, all.subspan(first, n), shelf,
                                                 per_plane, stop);
    };
    // Tells the reads of a wave still running to stop when this call leaves early.
    struct StopGuard {
        std::atomic<bool>& stop;
        bool armed = true;
        ~StopGuard() {
            if (armed) stop.store(true);
        }
    };
    std::unique_ptr<detail::Wave<V>> current = start(0);
    std::size_t next_first = std::min(waves_of, all.size());
    std::size_t index = 0;
    while (current) {
        current->wait();
        bool failed = false;
        current->each([&](Result<V>& r) {
            failed = failed || !r;
            return r.has_value();
        });
        std::unique_ptr<detail::Wave<V>> next;
        if (!failed && next_first < all.size()) {
            next = start(next_first);
            next_first += std::min(waves_of, all.size() - next_first);
        }
        StopGuard guard{stop}; // leaves before `next`, whose end then waits for its reads
        std::optional<Error> failure;
        current->each([&](Result<V>& r) {
            if (!r) {
                failure = std::move(r).error();
                return false;
            }
            auto consumed = consumer(index++, std::move(*r));
            if (!consumed) failure = std::move(consumed).error();
            return consumed.has_value();
        });
        if (failure) return fail(std::move(*failure));
        guard.armed = false;
        current = std::move(next);
    }
    return {};
}

} // namespace tarnwhistle::core::parallel

#pragma once
// The work pool: worker threads with one job deque each, stealing from one another, and waits
// that run queued work instead of blocking. join, parallel_for/parallel_map and scope are built
// on it; most code uses those rather than the pool itself.
//
// One process-wide pool starts on first use, sized by configured_thread_count(). A fork()ed child
// starts without a pool and builds a fresh one on first use; the parent's pool keeps running.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tarnwhistle::core::parallel {

class ThreadPool;

namespace detail {

// One unit of queued work. Whoever takes it from a queue calls execute(job) exactly once. The
// owner may free the job as soon as the job's latch opens, so execute touches nothing of the job
// after counting its latch down.
struct Job {
    void (*execute)(Job*) noexcept = nullptr;
};

// Counts outstanding jobs; a wait on it returns once the count is zero.
class Latch {
public:
    explicit Latch(std::size_t pending) noexcept : pending_(pending) {}
    void add(std::size_t n) noexcept { pending_.fetch_add(n, std::memory_order_relaxed); }
    // The last touch of the latch's memory: afterwards only `pool` is used, to wake its waiter.
    void count_down(ThreadPool& pool) noexcept;
    [[nodiscard]] bool done() const noexcept { return pending_.load() == 0; }

private:
    std::atomic<std::size_t> pending_;
};

struct WorkQueue;

} // namespace detail

class ThreadPool {
public:
    // A pool of its own with `threads` workers (at least one), named "<name_prefix><index>"
    // (names are cut to 15 bytes). Fails when the system refuses to start a thread.
    [[nodiscard]] static Result<std::unique_ptr<ThreadPool>> create(std::size_t threads,
                                                                    std::string_view name_prefix);
    // Stops and joins the workers. Work must not be outstanding, and a worker of this pool must
    // not be the thread that destroys it.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The number of workers (at least 1: a pool whose threads could not start runs its work on
    // the waiting threads).
    [[nodiscard]] std::size_t num_threads() const noexcept;

    // Queues a job: on the calling worker's own deque, or on the shared queue from other threads.
    void push(detail::Job* job);
    // Takes back a job that this thread pushed and nobody has started; false when it was taken.
    [[nodiscard]] bool take_back(detail::Job* job) noexcept;
    // Returns once `latch` is done, running queued jobs of this pool meanwhile.
    void wait(const detail::Latch& latch) noexcept;
    // Wakes sleeping waiters so they look at their latches again.
    void wake_waiters() noexcept;

    // Whether the calling thread is one of this pool's workers.
    [[nodiscard]] bool owns_current_thread() const noexcept;

    // Calls f() on the calling thread with this pool as its current pool, so the parallel work
    // that f starts runs here (a per-call pool); answers f's value.
    template <class F> decltype(auto) install(F&& f) {
        struct Restore {
            ThreadPool* previous;
            ~Restore() { (void)install_current(previous); }
        } restore{install_current(this)};
        return std::forward<F>(f)();
    }

private:
    // Makes `pool` the calling thread's current pool (null: back to the default); answers the
    // previous one.
    static ThreadPool* install_current(ThreadPool* pool) noexcept;
    explicit ThreadPool(std::size_t threads);
    // Starts the workers; stops at the first thread that cannot start and returns its error.
    [[nodiscard]] Result<void> start(std::string_view name_prefix);
    void worker_main(std::size_t index, std::string name) noexcept;
    [[nodiscard]] detail::Job* find_job(std::size_t self) noexcept;
    void idle(const detail::Latch* latch) noexcept;
    [[nodiscard]] bool has_queued() const noexcept;

    std::vector<std::unique_ptr<detail::WorkQueue>> queues_; // one per worker, then the shared one
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> sleepers_{0};
    std::atomic<std::size_t> latch_sleepers_{0};
    std::atomic<bool> stop_{false};
    struct Sleep;
    std::unique_ptr<Sleep> sleep_;

    friend struct GlobalPoolState;
    ThreadPool* orphan_next_ = nullptr; // pools left behind by fork(), kept reachable
};

// The process-wide pool, started on the first call.
[[nodiscard]] ThreadPool& global_pool();

// The pool installed on the calling thread, else the pool whose worker it is, else the
// process-wide pool.
[[nodiscard]] ThreadPool& current_pool();

// The thread count of current_pool(), without starting the process-wide pool.
[[nodiscard]] std::size_t current_num_threads() noexcept;

} // namespace tarnwhistle::core::parallel

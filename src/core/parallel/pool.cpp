#include "core/parallel/pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/parallel/thread_count.hpp"

namespace tarnwhistle::core::parallel {

namespace detail {

// A job deque behind its own mutex. The owner works at the back (last pushed, first run: its
// data is still in cache); thieves and the shared queue's readers take from the front.
struct alignas(64) WorkQueue {
    std::mutex mu;
    std::deque<Job*> jobs;
    std::atomic<std::size_t> size{0}; // read without the lock to skip empty queues

    Job* pop_back() {
        if (size.load(std::memory_order_relaxed) == 0) return nullptr;
        std::lock_guard lk(mu);
        if (jobs.empty()) return nullptr;
        Job* job = jobs.back();
        jobs.pop_back();
        size.store(jobs.size(), std::memory_order_relaxed);
        return job;
    }
    Job* pop_front() {
        if (size.load(std::memory_order_relaxed) == 0) return nullptr;
        std::lock_guard lk(mu);
        if (jobs.empty()) return nullptr;
        Job* job = jobs.front();
        jobs.pop_front();
        size.store(jobs.size(), std::memory_order_relaxed);
        return job;
    }
};

void Latch::count_down(ThreadPool& pool) noexcept {
    if (pending_.fetch_sub(1) == 1) pool.wake_waiters();
}

} // namespace detail

namespace {

constexpr std::size_t kNotWorker = static_cast<std::size_t>(-1);
// Rounds of looking for work before a thread sleeps: short tasks arrive in bursts, and a sleep
// and wake-up costs more than a few yields.
constexpr int kSpinRounds = 64;

thread_local ThreadPool* tls_pool = nullptr;
thread_local std::size_t tls_index = kNotWorker;
thread_local ThreadPool* tls_installed = nullptr;

std::size_t random_start(std::size_t n) noexcept {
    thread_local std::uint32_t state =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&tls_index) >> 4) | 1u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % n;
}

void name_thread(const std::string& name) noexcept {
    // Linux refuses names longer than 15 bytes.
    (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace

struct ThreadPool::Sleep {
    std::mutex mu;
    std::condition_variable idle_cv;  // workers with nothing to do
    std::condition_variable latch_cv; // threads waiting for their jobs
    std::size_t idle_sleeping = 0;    // guarded by mu
};

ThreadPool::ThreadPool(std::size_t threads) : sleep_(std::make_unique<Sleep>()) {
    const std::size_t n = threads == 0 ? 1 : threads;
    queues_.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i)
        queues_.push_back(std::make_unique<detail::WorkQueue>());
    threads_.reserve(n);
}

Result<std::unique_ptr<ThreadPool>> ThreadPool::create(std::size_t threads,
                                                       std::string_view name_prefix) {
    std::unique_ptr<ThreadPool> pool(new ThreadPool(threads));
    if (auto started = pool->start(name_prefix); !started) return fail(started.error());
    return pool;
}

Result<void> ThreadPool::start(std::string_view name_prefix) {
    const std::size_t n = queues_.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
        try {
            threads_.emplace_back(&ThreadPool::worker_main, this, i,
                                  fmt::format("{}{}", name_prefix, i));
        } catch (const std::system_error& e) {
            return fail(
                error::other_error(fmt::format("cannot start a pool thread: {}", e.what())));
        }
    }
    return {};
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lk(sleep_->mu);
        stop_.store(true);
    }
    sleep_->idle_cv.notify_all();
    sleep_->latch_cv.notify_all();
    for (auto& t : threads_)
        t.join();
}

std::size_t ThreadPool::num_threads() const noexcept {
    return threads_.empty() ? 1 : threads_.size();
}

ThreadPool* ThreadPool::install_current(ThreadPool* pool) noexcept {
    return std::exchange(tls_installed, pool);
}

bool ThreadPool::owns_current_thread() const noexcept {
    return tls_pool == this;
}

bool ThreadPool::has_queued() const noexcept {
    for (const auto& q : queues_) {
        if (q->size.load() != 0) return true;
    }
    return false;
}

void ThreadPool::push(detail::Job* job) {
    detail::WorkQueue& q = tls_pool == this ? *queues_[tls_index] : *queues_.back();
    {
        std::lock_guard lk(q.mu);
        q.jobs.push_back(job);
        q.size.store(q.jobs.size());
    }
    // Pairs with the sleeper's announcement: either it sees the new size or this sees it sleep.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers_.load() == 0) return;
    std::lock_guard lk(sleep_->mu);
    if (sleep_->idle_sleeping > 0) {
        sleep_->idle_cv.notify_one();
    } else {
        sleep_->latch_cv.notify_all();
    }
}

bool ThreadPool::take_back(detail::Job* job) noexcept {
    detail::WorkQueue& q = tls_pool == this ? *queues_[tls_index] : *queues_.back();
    std::lock_guard lk(q.mu);
    for (auto it = q.jobs.rbegin(); it != q.jobs.rend(); ++it) {
        if (*it != job) continue;
        q.jobs.erase(std::next(it).base());
        q.size.store(q.jobs.size(), std::memory_order_relaxed);
        return true;
    }
    return false;
}

detail::Job* ThreadPool::find_job(std::size_t self) noexcept {
    detail::Job* job = nullptr;
    if (self != kNotWorker) job = queues_[self]->pop_back();
    if (job == nullptr) job = queues_.back()->pop_front();
    if (job == nullptr) {
        const std::size_t n = queues_.size() - 1;
        const std::size_t first = random_start(n);
        for (std::size_t k = 0; k < n && job == nullptr; ++k) {
            const std::size_t victim = (first + k) % n;
            if (victim != self) job = queues_[victim]->pop_front();
        }
    }
    return job;
}

void ThreadPool::idle(const detail::Latch* latch) noexcept {
    const auto should_wake = [&] {
        return has_queued() || stop_.load() || (latch != nullptr && latch->done());
    };
    for (int round = 0; round < kSpinRounds; ++round) {
        if (should_wake()) return;
        std::this_thread::yield();
    }
    std::unique_lock lk(sleep_->mu);
    // Announce the sleep before the last look: a pusher or a finishing job either sees the
    // announcement and notifies under the mutex, or this look sees its work.
    sleepers_.fetch_add(1);
    if (latch != nullptr) latch_sleepers_.fetch_add(1);
    if (!should_wake()) {
        if (latch != nullptr) {
            sleep_->latch_cv.wait(lk);
        } else {
            ++sleep_->idle_sleeping;
            sleep_->idle_cv.wait(lk);
            --sleep_->idle_sleeping;
        }
    }
    if (latch != nullptr) latch_sleepers_.fetch_sub(1);
    sleepers_.fetch_sub(1);
}

void ThreadPool::wake_waiters() noexcept {
    if (latch_sleepers_.load() == 0) return;
    std::lock_guard lk(sleep_->mu);
    sleep_->latch_cv.notify_all();
}

void ThreadPool::wait(const detail::Latch& latch) noexcept {
    const std::size_t self = tls_pool == this ? tls_index : kNotWorker;
    while (!latch.done()) {
        if (detail::Job* job = find_job(self)) {
            job->execute(job);
        } else {
            idle(&latch);
        }
    }
}

void ThreadPool::worker_main(std::size_t index, std::string name) noexcept {
    tls_pool = this;
    tls_index = index;
    name_thread(name);
    while (!stop_.load()) {
        if (detail::Job* job = find_job(index)) {
            job->execute(job);
        } else {
            idle(nullptr);
        }
    }
}

// The process-wide pool. Every member is constant-initialised, so nothing runs at load time.
struct GlobalPoolState {
    static inline std::mutex mu;
    static inline std::atomic<ThreadPool*> pool{nullptr};
    static inline ThreadPool* orphans = nullptr; // parents' pools seen by forked children
    static inline bool atfork_registered = false;

    // fork() copies only the calling thread: the child must not use a pool whose workers did not
    // come along (its queues and locks may be mid-update), nor free it. It is kept reachable and
    // never touched again; the child's first use builds a new pool.
    static void prepare() noexcept { mu.lock(); }
    static void parent() noexcept { mu.unlock(); }
    static void child() noexcept {
        if (ThreadPool* old = pool.load()) {
            old->orphan_next_ = orphans;
            orphans = old;
        }
        pool.store(nullptr);
        tls_pool = nullptr;
        tls_index = kNotWorker;
        tls_installed = nullptr;
        mu.unlock();
    }

    static ThreadPool& get() {
        if (ThreadPool* p = pool.load(std::memory_order_acquire)) return *p;
        std::lock_guard lk(mu);
        if (ThreadPool* p = pool.load(std::memory_order_relaxed)) return *p;
        if (!atfork_registered) {
            atfork_registered = pthread_atfork(&prepare, &parent, &child) == 0;
        }
        auto* fresh = new ThreadPool(configured_thread_count());
        // Threads that fail to start are not fatal: waiting threads run the work themselves.
        (void)fresh->start("tw-pool-");
        pool.store(fresh, std::memory_order_release);
        return *fresh;
    }
};

ThreadPool& global_pool() {
    return GlobalPoolState::get();
}

ThreadPool& current_pool() {
    if (tls_installed != nullptr) return *tls_installed;
    return tls_pool != nullptr ? *tls_pool : global_pool();
}

std::size_t current_num_threads() noexcept {
    if (tls_installed != nullptr) return tls_installed->num_threads();
    if (tls_pool != nullptr) return tls_pool->num_threads();
    if (ThreadPool* p = GlobalPoolState::pool.load(std::memory_order_acquire)) {
        return p->num_threads();
    }
    return configured_thread_count();
}

} // namespace tarnwhistle::core::parallel

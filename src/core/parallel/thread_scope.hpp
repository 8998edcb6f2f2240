#pragma once
// Scoped threads: threads of their own (not pool workers) that may borrow the caller's locals and
// are all joined before the scope returns. For work that blocks, such as the producer side of a
// channel, which must not hold up a pool worker.

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/parallel/scope_run.hpp"
#include "core/result.hpp"

namespace tarnwhistle::core::parallel {

class ThreadScope;
template <class Body> auto thread_scope(Body&& body);

class ThreadScope {
public:
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

    // Starts f() on a new thread; fails when the system refuses the thread (f is then not run).
    template <class F> [[nodiscard]] Result<void> spawn(F&& f) {
        std::lock_guard lk(mu_);
        try {
            threads_.emplace_back([this, fn = std::forward<F>(f)]() mutable {
                try {
                    fn();
                } catch (...) {
                    errors_.record(std::current_exception());
                }
            });
        } catch (const std::system_error& e) {
            return fail(error::other_error(fmt::format("cannot start a thread: {}", e.what())));
        }
        return {};
    }

private:
    template <class Body> friend auto thread_scope(Body&& body);

    ThreadScope() = default;

    // Joins every thread, also those that threads of the scope start meanwhile.
    void join_all() noexcept {
        for (;;) {
            std::thread t;
            {
                std::lock_guard lk(mu_);
                if (threads_.empty()) return;
                t = std::move(threads_.back());
                threads_.pop_back();
            }
            t.join();
        }
    }
    std::mutex mu_; // guards threads_
    std::vector<std::thread> threads_;
    detail::FirstError errors_;
};

// Calls body(scope) on the calling thread, then joins every thread started in the scope. Rethrows
// the body's exception, else the first exception of a scoped thread, else answers the body's value.
template <class Body> auto thread_scope(Body&& body) {
    ThreadScope s;
    return detail::run_scope(body, s, s.errors_, [&] { s.join_all(); });
}

} // namespace tarnwhistle::core::parallel

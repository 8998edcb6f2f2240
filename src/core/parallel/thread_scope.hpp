#pragma once
// Scoped threads: threads of their own (not pool workers) that may borrow the caller's locals and
// are all joined before the scope returns. For work that blocks, such as the producer side of a
// channel, which must not hold up a pool worker.

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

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
                    record(std::current_exception());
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

    void record(std::exception_ptr error) noexcept {
        std::lock_guard lk(mu_);
        if (!error_) error_ = std::move(error);
    }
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
    void rethrow_first() {
        if (error_) std::rethrow_exception(error_);
    }

    std::mutex mu_;
    std::vector<std::thread> threads_;
    std::exception_ptr error_; // the first exception of a scoped thread
};

// Calls body(scope) on the calling thread, then joins every thread started in the scope. Rethrows
// the body's exception, else the first exception of a scoped thread, else answers the body's value.
template <class Body> auto thread_scope(Body&& body) {
    ThreadScope s;
    using Value = std::invoke_result_t<Body&, ThreadScope&>;
    std::exception_ptr body_error;
    if constexpr (std::is_void_v<Value>) {
        try {
            body(s);
        } catch (...) {
            body_error = std::current_exception();
        }
        s.join_all();
        if (body_error) std::rethrow_exception(body_error);
        s.rethrow_first();
    } else {
        std::optional<std::decay_t<Value>> value;
        try {
            value.emplace(body(s));
        } catch (...) {
            body_error = std::current_exception();
        }
        s.join_all();
        if (body_error) std::rethrow_exception(body_error);
        s.rethrow_first();
        return std::move(*value);
    }
}

} // namespace tarnwhistle::core::parallel

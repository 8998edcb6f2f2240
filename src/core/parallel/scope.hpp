#pragma once
// Scoped spawning on the pool: tasks that may borrow the caller's locals, all finished before the
// scope returns.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/parallel/pool.hpp"

namespace tarnwhistle::core::parallel {

class Scope;
template <class Body> auto scope(Body&& body);

// Handed to the body of scope(); spawn may also be called from spawned tasks.
class Scope {
public:
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Queues f() on the pool. f may reference anything that outlives the scope() call.
    template <class F> void spawn(F&& f) {
        auto job = std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(f), *this);
        latch_.add(1);
        try {
            pool_.push(job.get());
        } catch (...) {
            latch_.count_down(pool_);
            throw;
        }
        (void)job.release(); // it frees itself once run
    }

private:
    template <class Body> friend auto scope(Body&& body);

    template <class F> struct Task : detail::Job {
        Task(F fn, Scope& owner) : fn(std::move(fn)), owner(owner) { execute = &Task::run; }
        static void run(detail::Job* base) noexcept {
            auto* self = static_cast<Task*>(base);
            Scope& owner = self->owner;
            try {
                self->fn();
            } catch (...) {
                owner.record(std::current_exception());
            }
            delete self;
            owner.latch_.count_down(owner.pool_);
        }
        F fn;
        Scope& owner;
    };

    explicit Scope(ThreadPool& pool) : pool_(pool) {}

    void record(std::exception_ptr error) noexcept {
        std::lock_guard lk(mu_);
        if (!error_) error_ = std::move(error);
    }
    void rethrow_first() {
        if (error_) std::rethrow_exception(error_);
    }

    ThreadPool& pool_;
    detail::Latch latch_{0};
    std::mutex mu_;
    std::exception_ptr error_; // the first task exception
};

// Calls body(scope) on the calling thread, then waits (running queued work) until every task
// spawned in the scope, also by other tasks, has finished. Rethrows the body's exception, else the
// first task exception, else answers the body's value.
template <class Body> auto scope(Body&& body) {
    Scope s(current_pool());
    using Value = std::invoke_result_t<Body&, Scope&>;
    std::exception_ptr body_error;
    if constexpr (std::is_void_v<Value>) {
        try {
            body(s);
        } catch (...) {
            body_error = std::current_exception();
        }
        s.pool_.wait(s.latch_);
        if (body_error) std::rethrow_exception(body_error);
        s.rethrow_first();
    } else {
        std::optional<std::decay_t<Value>> value;
        try {
            value.emplace(body(s));
        } catch (...) {
            body_error = std::current_exception();
        }
        s.pool_.wait(s.latch_);
        if (body_error) std::rethrow_exception(body_error);
        s.rethrow_first();
        return std::move(*value);
    }
}

} // namespace tarnwhistle::core::parallel

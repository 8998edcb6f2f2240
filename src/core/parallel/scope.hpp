#pragma once
// Scoped spawning on the pool: tasks that may borrow the caller's locals, all finished before the
// scope returns.

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/parallel/pool.hpp"
#include "core/parallel/scope_run.hpp"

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
                owner.errors_.record(std::current_exception());
            }
            delete self;
            owner.latch_.count_down(owner.pool_);
        }
        F fn;
        Scope& owner;
    };

    explicit Scope(ThreadPool& pool) : pool_(pool) {}

    ThreadPool& pool_;
    detail::Latch latch_{0};
    detail::FirstError errors_;
};

// Calls body(scope) on the calling thread, then waits (running queued work) until every task
// spawned in the scope, also by other tasks, has finished. Rethrows the body's exception, else the
// first task exception, else answers the body's value.
template <class Body> auto scope(Body&& body) {
    Scope s(current_pool());
    return detail::run_scope(body, s, s.errors_, [&] { s.pool_.wait(s.latch_); });
}

} // namespace tarnwhistle::core::parallel

#pragma once
// Fork-join: run two functions, possibly in parallel, and wait for both.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/parallel/pool.hpp"

namespace tarnwhistle::core::parallel {

namespace detail {

// What a call of F gives back, with void turned into std::monostate so it can be stored.
template <class F>
using CallValue = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, std::monostate,
                                     std::decay_t<std::invoke_result_t<F&>>>;

// A call and its outcome: the value, or the exception it threw.
template <class F> struct Call {
    F& fn;
    std::optional<CallValue<F>> value;
    std::exception_ptr error;

    void invoke() noexcept {
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                fn();
                value.emplace();
            } else {
                value.emplace(fn());
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
};

// A call queued on the pool; it lives on the stack of the thread that waits for it.
template <class F> struct CallJob : Job {
    CallJob(F& fn, ThreadPool& pool) : call{fn, std::nullopt, nullptr}, pool(pool) {
        execute = &CallJob::run;
    }
    static void run(Job* base) noexcept {
        auto* self = static_cast<CallJob*>(base);
        ThreadPool& pool = self->pool;
        self->call.invoke();
        self->latch.count_down(pool);
    }

    Call<F> call;
    ThreadPool& pool;
    Latch latch{1};
};

} // namespace detail

// Runs `a` on the calling thread while `b` waits on the pool for a free thread; when nobody has
// taken `b` by the time `a` ends, the caller runs it too. Waiting runs other queued work, so
// nested joins never deadlock. Both always finish before join returns; an exception of `a` (else
// of `b`) is then rethrown. Answers both values, void ones as std::monostate.
template <class A, class B>
auto join(A&& a, B&& b) -> std::pair<detail::CallValue<std::remove_reference_t<A>>,
                                     detail::CallValue<std::remove_reference_t<B>>> {
    ThreadPool& pool = current_pool();
    detail::CallJob<std::remove_reference_t<B>> job_b(b, pool);
    pool.push(&job_b);
    detail::Call<std::remove_reference_t<A>> call_a{a, std::nullopt, nullptr};
    call_a.invoke();
    if (pool.take_back(&job_b)) {
        job_b.call.invoke();
    } else {
        pool.wait(job_b.latch);
    }
    if (call_a.error) std::rethrow_exception(call_a.error);
    if (job_b.call.error) std::rethrow_exception(job_b.call.error);
    return {std::move(*call_a.value), std::move(*job_b.call.value)};
}

} // namespace tarnwhistle::core::parallel

#pragma once
// What scope() and thread_scope() share: the first exception of their tasks, and running the body
// before waiting for the tasks.

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarnwhistle::core::parallel::detail {

// Keeps the first exception that the tasks of a scope throw.
class FirstError {
public:
    void record(std::exception_ptr error) noexcept {
        std::lock_guard lk(mu_);
        if (!error_) error_ = std::move(error);
    }
    void rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mu_;
    std::exception_ptr error_;
};

// Calls body(s), then wait_all() (also when the body throws). Rethrows the body's exception, else
// the first task exception, else answers the body's value.
template <class Body, class S, class WaitAll>
auto run_scope(Body& body, S& s, FirstError& errors, WaitAll wait_all) {
    using Value = std::invoke_result_t<Body&, S&>;
    std::exception_ptr body_error;
    if constexpr (std::is_void_v<Value>) {
        try {
            body(s);
        } catch (...) {
            body_error = std::current_exception();
        }
        wait_all();
        if (body_error) std::rethrow_exception(body_error);
        errors.rethrow();
    } else {
        std::optional<std::decay_t<Value>> value;
        try {
            value.emplace(body(s));
        } catch (...) {
            body_error = std::current_exception();
        }
        wait_all();
        if (body_error) std::rethrow_exception(body_error);
        errors.rethrow();
        return std::move(*value);
    }
}

} // namespace tarnwhistle::core::parallel::detail

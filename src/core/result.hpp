#pragma once
// The result type of every fallible operation below the Python layer.

#include <tl/expected.hpp>

#include "core/error.hpp"

namespace tarnwhistle::core {

template <class T>
using Result = tl::expected<T, Error>;

// A failure to return from a function whose result is a Result<T>.
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

} // namespace tarnwhistle::core

// TW_TRY(var, expr): evaluates expr (a Result), returns its error from the enclosing function on
// failure, else moves the value into a new variable `var`. It expands to several statements, so it
// cannot stand as the body of an unbraced if; the operand is moved from.
#define TW_CONCAT_INNER(a, b) a##b
#define TW_CONCAT(a, b) TW_CONCAT_INNER(a, b)
#define TW_TRY(var, expr) TW_TRY_IMPL(var, expr, TW_CONCAT(tw_try_result_, __LINE__))
#define TW_TRY_IMPL(var, expr, tmp)                                                                \
    auto tmp = (expr);                                                                             \
    if (!tmp) return ::tl::unexpected(std::move(tmp).error());                                     \
    auto var = std::move(*tmp)

// TW_CHECK(expr): for a Result<void> (or any Result whose value is not needed): returns its error
// from the enclosing function on failure.
#define TW_CHECK(expr) TW_CHECK_IMPL(expr, TW_CONCAT(tw_check_result_, __LINE__))
#define TW_CHECK_IMPL(expr, tmp)                                                                   \
    do {                                                                                           \
        auto tmp = (expr);                                                                         \
        if (!tmp) return ::tl::unexpected(std::move(tmp).error());                                 \
    } while (false)

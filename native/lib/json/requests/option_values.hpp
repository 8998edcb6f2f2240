#pragma once
// The value readers the option records share: each reads one JSON value into a field, or answers
// the one-line fault ("invalid type: null, expected a boolean") the option messages quote.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "core/json/value.hpp"

namespace tarnwhistle::native::json::option_values {

using Fault = tl::unexpected<std::string>;
using Step = tl::expected<void, std::string>;

// "invalid type: {found}, expected {expected}".
Fault invalid_type(const core::json::Value& v, std::string_view expected);

// A string, or null for absent.
Step read_text(const core::json::Value& v, std::optional<std::string>& out);
// true or false (null refused).
Step read_bool(const core::json::Value& v, bool& out);
// Any JSON number; with `nullable`, null for absent.
Step read_number(const core::json::Value& v, std::optional<double>& out, bool nullable);

// A non-negative integer that fits U; `wanted` names the type in the fault ("u32", "usize").
template <class U> Step read_unsigned(const core::json::Value& v, U& out, std::string_view wanted) {
    std::uint64_t u = 0;
    std::int64_t i = 0;
    if (v.get_u64(u)) {
        if (u > std::numeric_limits<U>::max())
            return Fault(fmt::format("invalid value: integer `{}`, expected {}", u, wanted));
        out = static_cast<U>(u);
        return {};
    }
    if (v.get_i64(i))
        return Fault(fmt::format("invalid value: integer `{}`, expected {}", i, wanted));
    return invalid_type(v, wanted);
}

// The same, or null for absent.
template <class U>
Step read_unsigned(const core::json::Value& v, std::optional<U>& out, std::string_view wanted) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    U x{};
    auto r = read_unsigned(v, x, wanted);
    if (r) out = x;
    return r;
}

} // namespace tarnwhistle::native::json::option_values

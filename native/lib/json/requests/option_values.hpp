#pragma once
// The value readers the option records share: each reads one JSON value into a field, or answers
// the one-line fault ("invalid type: null, expected a boolean") the option messages quote.

#include <optional>
#include <string>
#include <string_view>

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

} // namespace tarnwhistle::native::json::option_values

#pragma once
// Reads the options of an assay analysis into the assay request: each member by its exact name,
// every absent member at its default. Names are checked against the request's schema first, so an
// unknown name is refused before any value is read.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "assay/request.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace tarnwhistle::native::json {

// The request from an object whose keys are all members; the failure is the one-line description
// of the first value that does not fit ("invalid type: null, expected a boolean", "unknown variant
// `Curve`, expected one of `wells`, …").
tl::expected<assay::request::AssayRequest, std::string>
read_assay_request(const core::json::Object& options);

// The whole read under a kind name: the name check against the schema, then the request; a
// failure is the usage error "`{kind}` has no option …" or "`{kind}` options: {detail}".
[[nodiscard]] core::Result<assay::request::AssayRequest>
read_assay_options(std::string_view kind, const core::json::Object& options);

// How a fault names a JSON value: null, boolean `true`, integer `5`, floating point `1.0`,
// string "x", sequence, map.
std::string describe_value(const core::json::Value& value);

} // namespace tarnwhistle::native::json

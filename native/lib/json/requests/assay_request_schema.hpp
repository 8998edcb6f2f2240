#pragma once
// The JSON Schema (2020-12 dialect) of the assay request: one property per member in record
// order with its type, documentation and default, and the enumerations under $defs in the order
// the members first refer to them.

#include "core/json/value.hpp"

namespace tarnwhistle::native::json {

// The whole schema document.
core::json::Value assay_request_schema();

} // namespace tarnwhistle::native::json

#pragma once
// Reading an info output back from its value tree, after strict mode has set withheld values to
// null in it.
//
// Every record is read by one table of field descriptors (key, whether it is required, optional
// or defaulted, and its reader): an object by its keys (unknown keys skipped, a repeated key
// refused, missing keys settled by their class), or an array by position. Null is accepted only
// by optional fields, where it means absent, and by free-form JSON values (extra maps, quantity
// values). The read succeeds exactly when every null of the tree lies where null is accepted.

#include "core/info_output.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace tarnwhistle::core::info {

// The tree is consumed: texts, lists and values move into the record. The error's message says
// what failed; it is meant for tests and logs, not for users.
[[nodiscard]] Result<InfoOutput> output_from_value(json::Value tree);

} // namespace tarnwhistle::core::info

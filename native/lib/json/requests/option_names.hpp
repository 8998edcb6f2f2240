#pragma once
// The option names an options record accepts, collected from its JSON Schema, and the check that
// refuses every other name before the record is read.

#include <set>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace tarnwhistle::native::json {

// Names in ascending byte order.
using OptionNames = std::set<std::string, core::json::KeyLess>;

// Adds the property names of `node` and of what it refers to through $ref, allOf, anyOf and oneOf
// (nodes deeper than eight levels below the root are not visited).
void collect_option_names(const core::json::Value& node, const core::json::Value& definitions,
                          OptionNames& names, unsigned depth = 0);

// The names of a schema document, from its root and its $defs (else "definitions").
OptionNames option_names(const core::json::Value& schema);

// Refuses the options when any key is not an accepted name: "`{kind}` has no option {unknown};
// it takes: {names}", the unknown keys in the object's order.
[[nodiscard]] core::Result<void> check_option_names(std::string_view kind,
                                                    const core::json::Object& options,
                                                    const OptionNames& names);

} // namespace tarnwhistle::native::json

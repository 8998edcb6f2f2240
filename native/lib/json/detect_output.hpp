#pragma once
// JSON form of the answer of the detect functions.

#include <string_view>

#include "core/format.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

// {"path","format","name","confidence"[,"note"]}: the match's format id and grade, the format's
// name, and the match's note when it has one.
void write_detect_output(Writer& w, std::string_view path, const core::FormatMatch& match,
                         std::string_view name);

} // namespace tarnwhistle::native::json

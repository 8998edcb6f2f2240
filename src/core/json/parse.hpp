#pragma once
// Reading a whole JSON text into a value tree.

#include <string_view>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"

namespace tarnwhistle::core::json {

// One JSON text as a value: the reader's rules (see reader.hpp), and an object that names a key
// twice fails with "duplicate key `{key}`" at the second one. The tree takes memory proportional
// to the text (a few dozen bytes per value at most).
[[nodiscard]] ParseResult<Value> parse(std::string_view text);

} // namespace tarnwhistle::core::json

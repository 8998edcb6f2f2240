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

// The value whose first token the caller has just taken from `reader`, by the same rules; the
// reader stops after the value's last token. For callers that read a larger text token by token.
[[nodiscard]] ParseResult<Value> read_value(Reader& reader, const Token& first);

} // namespace tarnwhistle::core::json

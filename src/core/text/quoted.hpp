#pragma once
// Names inside messages (worksheet names, read labels) written as quoted strings.

#include <string>
#include <string_view>

namespace tarnwhistle::core::text {

// `text` in double quotation marks: a quotation mark or backslash inside gets a backslash, NUL,
// tab, carriage return and line feed become \0, \t, \r and \n, and other control or invisible
// format characters \u{hex}. Bytes that are not UTF-8 are shown as \u{hex} of the byte.
std::string quoted(std::string_view text);

} // namespace tarnwhistle::core::text

#pragma once
// Trimming of Unicode white space (the White_Space property: tab to carriage return, space,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from UTF-8 text.

#include <string_view>

namespace tarnwhistle::core::text {

constexpr bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// The text without the white space at both ends (a view into the same bytes).
std::string_view trim_white_space(std::string_view utf8);

} // namespace tarnwhistle::core::text

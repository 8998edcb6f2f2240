#pragma once
// Strict decoding of UTF-8: single sequences and the well-formed prefix of a text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwhistle::core::text {

struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length; // bytes taken, 1 to 4
};

// The code point whose UTF-8 form starts at `pos`, or nothing when the bytes there are not a
// well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
inline std::optional<DecodedCodePoint> decode_utf8_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
    const std::uint8_t b0 = byte(0);
    if (b0 < 0x80) return DecodedCodePoint{b0, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byte(i);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return DecodedCodePoint{cp, length};
}

// The length of the longest prefix of `text` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view text);

// Whether all of `text` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view text) {
    return valid_utf8_prefix(text) == text.size();
}

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string well_formed_utf8(std::string_view text);

} // namespace tarnwhistle::core::text

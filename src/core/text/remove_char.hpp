#pragma once
// Removal of one ASCII character from text (the database reader drops U+0000, the assurance
// builder drops "]").

#include <string>
#include <string_view>

namespace tarnwhistle::core::text {

// The text without any byte equal to `c`; meant for ASCII characters, which never occur inside a
// multi-byte UTF-8 sequence.
inline std::string remove_char(std::string_view text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != c) out += ch;
    return out;
}

} // namespace tarnwhistle::core::text

#include "core/text/quoted.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::core::text {
namespace {

// Characters that show nothing: controls, the soft hyphen and the invisible format characters.
bool is_hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

} // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const auto decoded = decode_utf8_at(text, i);
        if (!decoded) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[start]));
            i = start + 1;
            continue;
        }
        const char32_t c = decoded->code_point;
        i += decoded->length;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 0:
            out += "\\0";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (is_hidden(c))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            else
                out.append(text.substr(start, i - start));
        }
    }
    out += '"';
    return out;
}

} // namespace tarnwhistle::core::text

#include "core/xml/escape.hpp"

#include "core/source/lossy_utf8.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::core::xml {

std::string strip_invalid_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = text::decode_utf8_at(text, i);
        if (!decoded) {
            out += text[i++];
            continue;
        }
        const char32_t cp = decoded->code_point;
        const bool keep =
            cp == 9 || cp == 10 || cp == 13 || (cp >= 32 && cp != 0xFFFE && cp != 0xFFFF);
        if (keep) {
            out.append(text.substr(i, decoded->length));
        }
        i += decoded->length;
    }
    return out;
}

namespace {

// Attribute values also keep tabs and line breaks as character references, since a parser
// normalises literal ones in attributes to spaces.
std::string escape_markup(std::string_view text, bool in_attribute) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
        case '\t':
            out += in_attribute ? "&#9;" : "\t";
            break;
        case '\n':
            out += in_attribute ? "&#10;" : "\n";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

} // namespace

std::string escape_attr(std::string_view text) {
    return escape_markup(text, true);
}

std::string escape_text(std::string_view text) {
    return escape_markup(text, false);
}

std::string safe_attr(std::string_view text) {
    return escape_attr(strip_invalid_chars(source::lossy_utf8(text)));
}

std::string safe_text(std::string_view text) {
    return escape_text(strip_invalid_chars(source::lossy_utf8(text)));
}

} // namespace tarnwhistle::core::xml

#include "core/xml/text.hpp"

namespace tarnwhistle::core::xml {

namespace {

bool is_name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool is_name_byte(unsigned char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

} // namespace

std::size_t complete_utf8_prefix(std::string_view bytes) {
    // A sequence is at most four bytes: look back over at most three continuation bytes.
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(bytes[size - back]);
        if ((b & 0xC0) == 0x80) continue; // continuation byte: keep looking for the lead
        std::size_t need = 1;
        if ((b & 0xE0) == 0xC0)
            need = 2;
        else if ((b & 0xF0) == 0xE0)
            need = 3;
        else if ((b & 0xF8) == 0xF0)
            need = 4;
        return need > back ? size - back : size;
    }
    return size;
}

std::string_view local_name(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view name_prefix(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
}

bool is_xml_name(std::string_view name) {
    if (name.empty() || !is_name_start(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!is_name_byte(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool is_xml_char(char32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c <= 0x10FFFF && c != 0xFFFE && c != 0xFFFF;
}

std::optional<char> predefined_entity(std::string_view name) {
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "amp") return '&';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    return std::nullopt;
}

std::optional<char32_t> character_reference(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    std::string_view digits = body.substr(1);
    int base = 10;
    if (digits[0] == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        if (value > 0x10FFFF) return std::nullopt; // also stops overflow of long digit runs
    }
    const auto c = static_cast<char32_t>(value);
    if (!is_xml_char(c)) return std::nullopt;
    return c;
}

std::optional<std::string> normalize_attribute_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            out.push_back(' ');
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else if (c == '\t' || c == '\n') {
            out.push_back(' ');
        } else if (c == '&') {
            const auto semi = raw.find(';', i + 1);
            if (semi == std::string_view::npos) return std::nullopt;
            const std::string_view name = raw.substr(i + 1, semi - i - 1);
            if (auto ch = predefined_entity(name)) {
                out.push_back(*ch);
            } else if (auto cp = character_reference(name)) {
                append_utf8(out, *cp);
            } else {
                return std::nullopt;
            }
            i = semi;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace tarnwhistle::core::xml

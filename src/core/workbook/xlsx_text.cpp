#include "core/workbook/xlsx_text.hpp"

#include <cstdint>
#include <optional>

#include "core/text/utf16.hpp"

namespace tarnwhistle::core::workbook {
namespace {

// The unit of an escape starting at `at`, which must read _xHHHH_.
std::optional<std::uint16_t> escape_at(std::string_view text, std::size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
        return std::nullopt;
    std::uint16_t v = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = static_cast<std::uint16_t>(v * 16 + d);
    }
    return v;
}

} // namespace

void append_unescaped(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find("_x", from);
        if (at == std::string_view::npos) break;
        const auto unit = escape_at(text, at);
        if (!unit) {
            out.append(text.substr(from, at + 2 - from));
            from = at + 2;
            continue;
        }
        out.append(text.substr(from, at - from));
        std::uint32_t cp = *unit;
        std::size_t next = at + 7;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const auto low = escape_at(text, next);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00u);
                next += 7;
            }
        }
        text::append_utf8(out, cp);
        from = next;
    }
    out.append(text.substr(from));
}

} // namespace tarnwhistle::core::workbook

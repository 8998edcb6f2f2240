#include "core/text/utf16.hpp"

namespace tarnwhistle::core::text {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool is_high(std::uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(std::uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

std::string decode(std::span<const std::uint8_t> bytes, bool big_endian, bool stop_at_nul) {
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const std::uint32_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unit(i);
        if (stop_at_nul && u == 0) break;
        if (is_high(u)) {
            if (i + 1 < units && is_low(unit(i + 1))) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
                ++i;
            } else {
                append_utf8(out, kReplacement);
            }
        } else if (is_low(u)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

} // namespace

void append_utf8(std::string& out, std::uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
    return decode(bytes, big_endian, false);
}

std::string decode_utf16z(std::span<const std::uint8_t> bytes) {
    return decode(bytes, false, true);
}

} // namespace tarnwhistle::core::text

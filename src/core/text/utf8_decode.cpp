#include "core/text/utf8_decode.hpp"

#include <cstring>

namespace tarnwhistle::core::text {

std::size_t valid_utf8_prefix(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size) {
        // Most of what we read is ASCII (base64 runs, numbers): test eight bytes at a time.
        while (size - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, 8);
            if (word & kHighBits) break;
            pos += 8;
        }
        if (pos == size) break;
        const auto decoded = decode_utf8_at(text, pos);
        if (!decoded) break;
        pos += decoded->length;
    }
    return pos;
}

std::string well_formed_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        if (const auto cp = decode_utf8_at(text, at)) {
            out.append(text.substr(at, cp->length));
            at += cp->length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++at;
        }
    }
    return out;
}

} // namespace tarnwhistle::core::text

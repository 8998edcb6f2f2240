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

} // namespace tarnwhistle::core::text

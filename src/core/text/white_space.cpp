#include "core/text/white_space.hpp"

#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::core::text {
namespace {

// The start of the UTF-8 sequence that ends just before `end`, or nothing when the bytes there
// are not one.
std::optional<DecodedCodePoint> decode_before(std::string_view text, std::size_t end,
                                              std::size_t& start) {
    std::size_t i = end;
    while (i > 0 && end - i < 4) {
        --i;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) break;
    }
    auto decoded = decode_utf8_at(text, i);
    if (!decoded || i + decoded->length != end) return std::nullopt;
    start = i;
    return decoded;
}

} // namespace

std::string_view trim_white_space(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        const auto decoded = decode_utf8_at(utf8, begin);
        if (!decoded || !is_white_space(decoded->code_point)) break;
        begin += decoded->length;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        std::size_t start = 0;
        const auto decoded = decode_before(utf8, end, start);
        if (!decoded || !is_white_space(decoded->code_point) || start < begin) break;
        end = start;
    }
    return utf8.substr(begin, end - begin);
}

} // namespace tarnwhistle::core::text

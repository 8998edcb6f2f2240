#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::core::source {

namespace {

struct Sequence {
    std::size_t length; // bytes taken from the text
    bool valid;         // false: the bytes are one maximal invalid part, shown as one U+FFFD
};

// The UTF-8 sequence at text[i]. An invalid part is the longest prefix of a sequence that was
// still valid when it stopped (at least one byte), as the usual lossy decoders count it.
Sequence sequence_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {1, true};
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= text.size()) return {k, false};
        const unsigned char b = byte(i + k);
        const bool fits = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!fits) return {k, false};
    }
    return {n, true};
}

} // namespace

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Sequence s = sequence_at(text, i);
        if (s.valid)
            out.append(text.substr(i, s.length));
        else
            out += "\xEF\xBF\xBD";
        i += s.length;
    }
    return out;
}

} // namespace tarnwhistle::core::source

#include "core/text/utf8.hpp"

namespace tarnwhistle::core::text {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the valid sequence starting at `i`, or the length of its maximal invalid prefix
// negated (at least 1), following the Unicode recommendation for U+FFFD substitution.
long sequence_length(std::span<const std::uint8_t> b, std::size_t i) {
    const std::uint8_t lead = b[i];
    if (lead < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= b.size()) return -static_cast<long>(k);
        const std::uint8_t c = b[i + k];
        const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) return -static_cast<long>(k);
    }
    return static_cast<long>(need + 1);
}

} // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const long n = sequence_length(bytes, i);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i),
                       static_cast<std::size_t>(n));
            i += static_cast<std::size_t>(n);
        } else {
            out.append(kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

} // namespace tarnwhistle::core::text

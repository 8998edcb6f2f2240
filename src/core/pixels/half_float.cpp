#include "core/pixels/half_float.hpp"

namespace tarnwhistle::core::pixels {

namespace {

std::uint32_t widen(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1F;
    std::uint32_t fraction = h & 0x3FF;
    if (exponent == 31)
        return fraction == 0 ? sign | 0x7F800000u : sign | 0x7FC00000u | (fraction << 13);
    if (exponent != 0) return sign | ((exponent + 112) << 23) | (fraction << 13);
    if (fraction == 0) return sign;
    // Subnormal: shift until the leading bit reaches the implicit position.
    std::uint32_t e = 113;
    while ((fraction & 0x400) == 0) {
        fraction <<= 1;
        --e;
    }
    return sign | (e << 23) | ((fraction & 0x3FF) << 13);
}

} // namespace

std::vector<std::uint8_t> half_to_f32(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size() / 2;
    std::vector<std::uint8_t> out(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const auto h = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        const std::uint32_t f = widen(h);
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = static_cast<std::uint8_t>(f >> (8 * b));
    }
    return out;
}

} // namespace tarnwhistle::core::pixels

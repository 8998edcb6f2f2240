#include "core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace tarnwhistle::core {

ShortestDecimal shortest_decimal(double value) {
    ShortestDecimal d;
    d.negative = std::signbit(value);
    if (value == 0.0) {
        d.digits[0] = '0';
        d.digit_count = 1;
        return d;
    }
    // fmt's shortest-digit search (Dragonbox) gives the same digits as to_chars' shortest form, as
    // an integer and a power of ten, without a text round trip.
    const auto dec = fmt::detail::dragonbox::to_decimal(std::fabs(value));
    std::uint64_t sig = dec.significand;
    int power = dec.exponent;
    while (sig % 10 == 0) {
        sig /= 10;
        ++power;
    }
    char reversed[20];
    int n = 0;
    for (; sig != 0; sig /= 10)
        reversed[n++] = static_cast<char>('0' + sig % 10);
    for (int i = 0; i < n; ++i)
        d.digits[i] = reversed[n - 1 - i];
    d.digit_count = n;
    d.exponent = power + n - 1;
    return d;
}

void append_plain_decimal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    const ShortestDecimal d = shortest_decimal(value);
    if (d.negative) out += '-';
    const int n = d.digit_count;
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out.append(d.digits, static_cast<std::size_t>(n));
    } else if (d.exponent + 1 >= n) {
        out.append(d.digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
    } else {
        out.append(d.digits, static_cast<std::size_t>(d.exponent + 1));
        out += '.';
        out.append(d.digits + d.exponent + 1, static_cast<std::size_t>(n - d.exponent - 1));
    }
}

std::string plain_decimal(double value) {
    std::string out;
    append_plain_decimal(out, value);
    return out;
}

} // namespace tarnwhistle::core

#include "core/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace tarnwhistle::core {
namespace {

// "00" "01" … "99": two digits at a time.
constexpr std::array<char, 200> make_pairs() {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}
constexpr std::array<char, 200> kPairs = make_pairs();

} // namespace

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
    // Two digits per division, written from the end.
    char buf[20];
    char* const end = buf + sizeof buf;
    char* p = end;
    while (sig >= 100) {
        const std::uint64_t q = sig / 100;
        p -= 2;
        std::memcpy(p, kPairs.data() + 2 * (sig - q * 100), 2);
        sig = q;
    }
    if (sig >= 10) {
        p -= 2;
        std::memcpy(p, kPairs.data() + 2 * sig, 2);
    } else {
        *--p = static_cast<char>('0' + sig);
    }
    const int n = static_cast<int>(end - p);
    std::memcpy(d.digits, p, static_cast<std::size_t>(n));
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

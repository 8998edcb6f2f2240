#include "core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarnwhistle::core {

ShortestDecimal shortest_decimal(double value) {
    ShortestDecimal d;
    d.negative = std::signbit(value);
    if (value == 0.0) {
        d.digits[0] = '0';
        d.digit_count = 1;
        return d;
    }
    // The scientific form of to_chars carries the shortest round-trip digits: d[.ddd]e±XX.
    char buf[64];
    auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const char* end = res.ptr;
    const char* e = end - 1; // the exponent has two or three digits
    while (*e != 'e')
        --e;
    d.digits[0] = buf[0];
    d.digit_count = 1;
    if (e - buf > 2) { // a point and more digits follow the first
        d.digit_count += static_cast<int>(e - buf - 2);
        std::memcpy(d.digits + 1, buf + 2, static_cast<std::size_t>(d.digit_count - 1));
    }
    while (d.digit_count > 1 && d.digits[d.digit_count - 1] == '0')
        --d.digit_count;
    int x = 0;
    for (const char* p = e + 2; p < end; ++p)
        x = x * 10 + (*p - '0');
    d.exponent = e[1] == '-' ? -x : x;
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

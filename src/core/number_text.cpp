#include "core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarnwhistle::core {

ShortestDecimal shortest_decimal(double value) {
    ShortestDecimal d;
    d.negative = std::signbit(value);
    if (value == 0.0) {
        d.digits[0] = '0';
        d.digit_count = 1;
        return d;
    }
    // The scientific form of to_chars carries the shortest round-trip digits: [-]d[.ddd]e±XX.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    while (p < end && *p != 'e') {
        if (*p != '.') d.digits[d.digit_count++] = *p;
        ++p;
    }
    while (d.digit_count > 1 && d.digits[d.digit_count - 1] == '0') --d.digit_count;
    if (p < end) {
        ++p; // 'e'
        bool neg = false;
        if (*p == '+' || *p == '-') neg = (*p++ == '-');
        int e = 0;
        while (p < end) e = e * 10 + (*p++ - '0');
        d.exponent = neg ? -e : e;
    }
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

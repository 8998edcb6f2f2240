#pragma once
// Decimal text of doubles from their shortest round-trip digits.

#include <cstdint>
#include <string>

namespace tarnwhistle::core {

// A finite double as d.ddd × 10^exponent with the fewest digits that read back to the same value.
struct ShortestDecimal {
    bool negative = false;
    char digits[20] = {}; // significant digits, no leading or trailing zeros ("0" for zero)
    int digit_count = 0;
    int exponent = 0; // decimal exponent of the first digit
};

// The shortest digits of a finite value (the caller handles NaN and infinities).
ShortestDecimal shortest_decimal(double value);

// Plain notation with the shortest digits, padded with zeros: 1e20 → "100000000000000000000",
// 1.5e-7 → "0.00000015", 3.0 → "3", -0.0 → "-0". Non-finite values give "nan", "inf", "-inf".
std::string plain_decimal(double value);
void append_plain_decimal(std::string& out, double value);

} // namespace tarnwhistle::core

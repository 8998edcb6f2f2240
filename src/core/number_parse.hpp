#pragma once
// Locale-free parsing of numbers written in files. The whole text must be a number: no white
// space, no trailing characters. One leading "+" is accepted (many file grammars allow it), never
// followed by another sign. Infinities, NaN and hexadecimal are refused unless asked for.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwhistle::core {

struct NumberSyntax {
    bool plus_sign = true; // a single leading "+" is allowed
    bool inf_nan = false;  // "inf", "infinity" and "nan" (any case, signed) are allowed (doubles)
    bool hex = false;      // "0x"/"0X" after the sign: hexadecimal digits (doubles: "0x1.8p3")
};

// The standard signed and unsigned integer types (not bool nor the character types).
template <class T>
concept StandardInteger =
    std::same_as<T, signed char> || std::same_as<T, short> || std::same_as<T, int> ||
    std::same_as<T, long> || std::same_as<T, long long> || std::same_as<T, unsigned char> ||
    std::same_as<T, unsigned short> || std::same_as<T, unsigned int> ||
    std::same_as<T, unsigned long> || std::same_as<T, unsigned long long>;

// The integer the whole text spells, or nothing when it is not one or does not fit T. A "-" before
// an unsigned number is refused, even for zero.
template <StandardInteger T>
std::optional<T> parse_integer(std::string_view text, NumberSyntax syntax = {});

// The double the whole text spells, rounded to nearest, or nothing when it is not a number or its
// magnitude is beyond the largest double. A value too small for a subnormal gives a signed zero,
// as rounding does.
std::optional<double> parse_double(std::string_view text, NumberSyntax syntax = {});

} // namespace tarnwhistle::core

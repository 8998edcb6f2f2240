#include "core/number_parse.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

namespace tarnwhistle::core {
namespace {

struct SignedText {
    bool negative = false;
    std::string_view body; // the text after the sign
};

// Splits off one sign. A "+" needs the caller's consent; a sign followed by another is refused.
std::optional<SignedText> split_sign(std::string_view text, bool plus_allowed) {
    SignedText out{false, text};
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '+' && !plus_allowed) return std::nullopt;
        out.negative = text.front() == '-';
        out.body.remove_prefix(1);
        if (!out.body.empty() && (out.body.front() == '+' || out.body.front() == '-'))
            return std::nullopt;
    }
    if (out.body.empty()) return std::nullopt;
    return out;
}

bool has_hex_prefix(std::string_view body) {
    return body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
}

bool is_digit(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    if (base != 16) return false;
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a number that from_chars found out of range is tiny rather than huge: the position of
// its leading non-zero digit plus the exponent is negative. `body` is unsigned and well formed
// (from_chars consumed all of it); for base 16 the orders count bits.
bool is_underflow(std::string_view body, int base) {
    const char exponent_mark = base == 16 ? 'p' : 'e';
    const std::int64_t digit_order = base == 16 ? 4 : 1;
    std::size_t i = 0;
    std::int64_t order = 0;
    bool found = false;
    std::int64_t int_digits = 0;
    for (; i < body.size() && is_digit(body[i], base); ++i) {
        if (found || body[i] != '0') {
            found = true;
            ++int_digits;
        }
    }
    if (found) order = (int_digits - 1) * digit_order;
    if (i < body.size() && body[i] == '.') {
        std::int64_t zeros = 0;
        for (++i; i < body.size() && is_digit(body[i], base); ++i) {
            if (!found && body[i] == '0')
                ++zeros;
            else if (!found) {
                found = true;
                order = -(zeros + 1) * digit_order;
            }
        }
    }
    std::int64_t exponent = 0;
    if (i < body.size() && (body[i] == exponent_mark || body[i] == exponent_mark - 'a' + 'A')) {
        ++i;
        bool negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
        constexpr std::int64_t cap = 1'000'000'000'000;
        for (; i < body.size() && is_digit(body[i], 10); ++i)
            if (exponent < cap) exponent = exponent * 10 + (body[i] - '0');
        if (negative) exponent = -exponent;
    }
    return order + exponent < 0;
}

} // namespace

template <StandardInteger T>
std::optional<T> parse_integer(std::string_view text, NumberSyntax syntax) {
    auto sign = split_sign(text, syntax.plus_sign);
    if (!sign) return std::nullopt;
    std::string_view digits = sign->body;
    int base = 10;
    if (syntax.hex && has_hex_prefix(digits)) {
        digits.remove_prefix(2);
        base = 16;
    }
    // The magnitude first, so hexadecimal and decimal share the range checks below.
    using U = std::make_unsigned_t<T>;
    U magnitude = 0;
    const char* end = digits.data() + digits.size();
    auto res = std::from_chars(digits.data(), end, magnitude, base);
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    if (!sign->negative) {
        if (magnitude > static_cast<U>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(magnitude);
    }
    if constexpr (std::is_unsigned_v<T>) {
        return std::nullopt;
    } else {
        const U limit = static_cast<U>(std::numeric_limits<T>::max()) + 1; // |min|
        if (magnitude > limit) return std::nullopt;
        if (magnitude == limit) return std::numeric_limits<T>::min();
        return static_cast<T>(-static_cast<T>(magnitude));
    }
}

template std::optional<signed char> parse_integer<signed char>(std::string_view, NumberSyntax);
template std::optional<short> parse_integer<short>(std::string_view, NumberSyntax);
template std::optional<int> parse_integer<int>(std::string_view, NumberSyntax);
template std::optional<long> parse_integer<long>(std::string_view, NumberSyntax);
template std::optional<long long> parse_integer<long long>(std::string_view, NumberSyntax);
template std::optional<unsigned char> parse_integer<unsigned char>(std::string_view, NumberSyntax);
template std::optional<unsigned short> parse_integer<unsigned short>(std::string_view,
                                                                     NumberSyntax);
template std::optional<unsigned int> parse_integer<unsigned int>(std::string_view, NumberSyntax);
template std::optional<unsigned long> parse_integer<unsigned long>(std::string_view, NumberSyntax);
template std::optional<unsigned long long> parse_integer<unsigned long long>(std::string_view,
                                                                             NumberSyntax);

std::optional<double> parse_double(std::string_view text, NumberSyntax syntax) {
    auto sign = split_sign(text, syntax.plus_sign);
    if (!sign) return std::nullopt;
    std::string_view body = sign->body;
    std::chars_format format = std::chars_format::general;
    int base = 10;
    if (syntax.hex && has_hex_prefix(body)) {
        body.remove_prefix(2);
        format = std::chars_format::hex;
        base = 16;
        if (body.empty() || !(is_digit(body.front(), 16) || body.front() == '.'))
            return std::nullopt;
    } else if (is_letter(body.front())) {
        // from_chars reads "inf", "infinity" and "nan" in any case.
        if (!syntax.inf_nan) return std::nullopt;
    } else if (!(is_digit(body.front(), 10) || body.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = body.data() + body.size();
    auto res = std::from_chars(body.data(), end, value, format);
    if (res.ptr != end) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range && is_underflow(body, base))
        value = 0.0;
    else if (res.ec != std::errc())
        return std::nullopt;
    return sign->negative ? -value : value;
}

} // namespace tarnwhistle::core

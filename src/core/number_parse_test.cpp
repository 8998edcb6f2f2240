#include "core/number_parse.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tarnwhistle::core {
namespace {

std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

TEST(ParseDouble, AcceptsWholeDecimalTextsOnly) {
    const double min_sub = std::numeric_limits<double>::denorm_min();
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"5", 5.0},
        {"+5", 5.0},
        {"-5", -5.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"2.5e-3", 0.0025},
        {"007", 7.0},
        {"-0", -0.0},
        {"9223372036854775808", 9223372036854775808.0},   // 2^63
        {"-9223372036854775808", -9223372036854775808.0}, // -2^63
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
        {"4.9e-324", min_sub}, // smallest subnormal
        {"3e-324", min_sub},   // rounds up to it
        {"1e-310", 1e-310},    // a subnormal in the middle of the range
        {"2e-324", 0.0},       // below half the smallest subnormal: rounds to zero
        {"1e-400", 0.0},       // far below: zero, as rounding gives
        {"-1e-400", -0.0},     // with its sign
        {"0.0000e-99999999999999999999", 0.0},
        {"1e309", std::nullopt}, // beyond the largest double
        {"-1e999", std::nullopt},
        {"1.8e308", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"++5", std::nullopt},
        {"--5", std::nullopt},
        {"0x10", std::nullopt},
        {"1p3", std::nullopt},
        {"5,0", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_double(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_EQ(bits(*got), bits(*c.value)) << '"' << c.text << '"';
        }
    }
    EXPECT_FALSE(parse_double(std::string_view("5\0", 2))); // an embedded NUL is not the end
}

TEST(ParseDouble, OptionsOpenInfinitiesNanHexAndCloseThePlus) {
    const NumberSyntax special{.plus_sign = true, .inf_nan = true, .hex = false};
    EXPECT_EQ(parse_double("inf", special), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_double("-Infinity", special), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_double("+INF", special), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*parse_double("nan", special)));
    EXPECT_TRUE(std::isnan(*parse_double("-NaN", special)));
    EXPECT_FALSE(parse_double("--5", special)); // the letter path never lets a second sign in
    EXPECT_FALSE(parse_double("+-inf", special));
    EXPECT_FALSE(parse_double("infx", special));
    EXPECT_FALSE(parse_double("0x10", special));

    const NumberSyntax hex{.plus_sign = true, .inf_nan = false, .hex = true};
    EXPECT_EQ(parse_double("0x10", hex), 16.0);
    EXPECT_EQ(parse_double("-0x1.8p3", hex), -12.0);
    EXPECT_EQ(parse_double("0X.8", hex), 0.5);
    EXPECT_EQ(parse_double("0x1p-1074", hex), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(bits(*parse_double("-0x1p-2000", hex)), bits(-0.0));
    EXPECT_FALSE(parse_double("0x1p2000", hex));
    EXPECT_FALSE(parse_double("0x", hex));
    EXPECT_FALSE(parse_double("0xinf", hex));
    EXPECT_FALSE(parse_double("0x-1", hex));
    EXPECT_FALSE(parse_double("inf", hex));
    EXPECT_EQ(parse_double("12.5", hex), 12.5); // decimals still read

    const NumberSyntax no_plus{.plus_sign = false, .inf_nan = false, .hex = false};
    EXPECT_FALSE(parse_double("+5", no_plus));
    EXPECT_EQ(parse_double("-5", no_plus), -5.0);
}

template <class T>
void expect_integer(const char* text, std::optional<T> want, NumberSyntax syntax = {}) {
    EXPECT_EQ(parse_integer<T>(text, syntax), want) << '"' << text << '"';
}

TEST(ParseInteger, RangeEdgesOfEveryWidth) {
    expect_integer<std::int8_t>("127", 127);
    expect_integer<std::int8_t>("128", std::nullopt);
    expect_integer<std::int8_t>("-128", -128);
    expect_integer<std::int8_t>("-129", std::nullopt);
    expect_integer<std::uint8_t>("255", 255);
    expect_integer<std::uint8_t>("256", std::nullopt);
    expect_integer<std::int16_t>("-32768", INT16_MIN);
    expect_integer<std::int16_t>("32768", std::nullopt);
    expect_integer<std::uint16_t>("65535", 65535);
    expect_integer<std::uint16_t>("65536", std::nullopt);
    expect_integer<std::int32_t>("2147483647", INT32_MAX);
    expect_integer<std::int32_t>("-2147483649", std::nullopt);
    expect_integer<std::uint32_t>("4294967295", UINT32_MAX);
    expect_integer<std::uint32_t>("4294967296", std::nullopt);
    expect_integer<std::int64_t>("9223372036854775807", INT64_MAX);
    expect_integer<std::int64_t>("9223372036854775808", std::nullopt); // 2^63
    expect_integer<std::int64_t>("-9223372036854775808", INT64_MIN);   // -2^63
    expect_integer<std::int64_t>("-9223372036854775809", std::nullopt);
    expect_integer<std::uint64_t>("9223372036854775808", 9223372036854775808ULL);
    expect_integer<std::uint64_t>("18446744073709551615", UINT64_MAX);
    expect_integer<std::uint64_t>("18446744073709551616", std::nullopt);
    expect_integer<std::uint64_t>("99999999999999999999999", std::nullopt);
    expect_integer<long long>("-1", -1LL);
    expect_integer<unsigned long long>("1", 1ULL);
}

TEST(ParseInteger, SyntaxEdges) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"+5", 5},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"5.", std::nullopt},
        {".5", std::nullopt},
        {"5.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1e", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"--5", std::nullopt},
        {"++5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"٣", std::nullopt}, // a non-ASCII digit
    };
    for (const auto& c : cases)
        expect_integer<std::int32_t>(c.text, c.value);

    // Unsigned types refuse any minus, and a plus can be closed.
    expect_integer<std::uint32_t>("-0", std::nullopt);
    expect_integer<std::uint32_t>("-1", std::nullopt);
    expect_integer<std::uint32_t>("+7", 7u);
    expect_integer<std::uint32_t>("+7", std::nullopt, {.plus_sign = false});
}

TEST(ParseInteger, HexadecimalWhenAsked) {
    const NumberSyntax hex{.plus_sign = true, .inf_nan = false, .hex = true};
    expect_integer<std::int32_t>("0x10", 16, hex);
    expect_integer<std::int32_t>("0XfF", 255, hex);
    expect_integer<std::int32_t>("+0x10", 16, hex);
    expect_integer<std::int8_t>("-0x80", -128, hex);
    expect_integer<std::int8_t>("0x80", std::nullopt, hex);
    expect_integer<std::int8_t>("-0x81", std::nullopt, hex);
    expect_integer<std::uint64_t>("0xFFFFFFFFFFFFFFFF", UINT64_MAX, hex);
    expect_integer<std::uint64_t>("0x10000000000000000", std::nullopt, hex);
    expect_integer<std::int32_t>("0x", std::nullopt, hex);
    expect_integer<std::int32_t>("0x-5", std::nullopt, hex);
    expect_integer<std::int32_t>("0x+5", std::nullopt, hex);
    expect_integer<std::int32_t>("0xg", std::nullopt, hex);
    expect_integer<std::int32_t>("ff", std::nullopt, hex); // digits without the prefix are decimal
    expect_integer<std::int32_t>("42", 42, hex);
}

} // namespace
} // namespace tarnwhistle::core

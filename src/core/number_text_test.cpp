#include "core/number_text.hpp"
#include "core/saturating.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core {
namespace {

TEST(PlainDecimal, ShortestDigitsPaddedWithZeros) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {1e20, "100000000000000000000"},
        {3.0, "3"},
        {0.5, "0.5"},
        {1.5e-7, "0.00000015"},
        {-2.25, "-2.25"},
        {0.0, "0"},
        {-0.0, "-0"},
        {123456.789, "123456.789"},
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain_decimal(c.v), c.text) << c.v;
    EXPECT_EQ(plain_decimal(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(PlainDecimal, RoundTripsRandomDoubles) {
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::bit_cast<double>(rng());
        if (!std::isfinite(v)) continue;
        const std::string s = plain_decimal(v);
        double back = 0;
        auto res = std::from_chars(s.data(), s.data() + s.size(), back);
        ASSERT_EQ(res.ec, std::errc()) << s;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << s;
    }
}

// The digits and exponent of to_chars' shortest scientific form, the reference the faster digit
// search must match.
std::string reference_digits(double v) {
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    return std::string(buf, res.ptr);
}

std::string our_digits(double v) {
    const ShortestDecimal d = shortest_decimal(v);
    std::string out(1, d.digits[0]);
    if (d.digit_count > 1) out += "." + std::string(d.digits + 1, d.digits + d.digit_count);
    char exp[8];
    const int e = d.exponent;
    std::snprintf(exp, sizeof exp, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    return out + exp;
}

TEST(ShortestDecimal, SameDigitsAsToChars) {
    std::vector<double> values = {5e-324,
                                  2.2250738585072014e-308,
                                  2.225073858507201e-308,
                                  1.7976931348623157e308,
                                  0x1p-1022,
                                  0x1p-1000,
                                  0x1p52,
                                  0x1p53,
                                  0x1p63,
                                  1e23,
                                  9007199254740993.0,
                                  0.3,
                                  2.0 / 3.0,
                                  1e-7,
                                  123456789012345680.0,
                                  4.35,
                                  5e-5};
    for (int e = -1074; e <= 1023; ++e)
        values.push_back(std::ldexp(1.0, e)); // powers of two: the uneven rounding intervals
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2'000'000; ++i) {
        const double v = std::bit_cast<double>(rng());
        if (std::isfinite(v) && v != 0.0) values.push_back(v);
    }
    for (double v : values) {
        ASSERT_EQ(our_digits(v), reference_digits(v)) << std::bit_cast<std::uint64_t>(v);
        ASSERT_EQ(shortest_decimal(v).negative, std::signbit(v));
    }
}

TEST(SaturatingCast, ClampsAtTheEdges) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(saturating_cast<std::int64_t>(nan), 0);
    EXPECT_EQ(saturating_cast<std::int64_t>(inf), INT64_MAX);
    EXPECT_EQ(saturating_cast<std::int64_t>(-inf), INT64_MIN);
    EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775808.0), INT64_MAX); // 2^63
    EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854774784.0), 9223372036854774784LL);
    EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0), UINT64_MAX);
    EXPECT_EQ(saturating_cast<std::uint64_t>(-1.0), 0u);
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(256.0), 255);
    EXPECT_EQ(saturating_cast<std::int8_t>(-128.9), -128);
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.7), -2);
    EXPECT_EQ(saturating_cast<std::int32_t>(4.9e-324), 0);
}

} // namespace
} // namespace tarnwhistle::core

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

std::string double_text(double v) {
    std::string s;
    append_double(s, v);
    return s;
}

TEST(JsonNumbers, PlainWithFractionFromExponentMinus5To15ElseScientific) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {3.0, "3.0"},
        {123456.0, "123456.0"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.5, "0.5"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e-7, "1.5e-7"},
        {1.2345e300, "1.2345e+300"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.25e16, "1.25e+16"},
        {0.000012345, "0.000012345"},
        {-1.5e-300, "-1.5e-300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {kNan, "null"},
        {kInf, "null"},
        {-kInf, "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

TEST(JsonNumbers, IntegersWithoutSignOrLeadingZeros) {
    std::string s;
    append_int(s, -5);
    s += ' ';
    append_int(s, 0);
    s += ' ';
    append_int(s, std::numeric_limits<std::int64_t>::min());
    s += ' ';
    append_uint(s, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(s, "-5 0 -9223372036854775808 18446744073709551615");
}

TEST(JsonStrings, OnlyQuoteBackslashAndControlBytesAreEscaped) {
    struct Case {
        std::string raw;
        const char* text;
    };
    const Case cases[] = {
        {"a\tb\x01", R"("a\tb\u0001")"},
        {"\x1b", R"("\u001b")"},
        {"\"\\", R"("\"\\")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {std::string("\0\x1f", 2), R"("\u0000\u001f")"},
        {"a/b\x7f\xC3\xA9\xF0\x9F\x98\x80", "\"a/b\x7f\xC3\xA9\xF0\x9F\x98\x80\""},
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        std::string s;
        append_string(s, c.raw);
        EXPECT_EQ(s, c.text);
    }
}

struct Instrument {
    std::optional<std::string> name;
    std::optional<std::string> model;
    std::optional<std::uint32_t> serial;
};

void write_instrument(Writer& w, const Instrument& i) {
    w.begin_object();
    w.optional_field("name", i.name);
    w.optional_field("model", i.model);
    w.optional_field("serial", i.serial);
    w.end_object();
}

TEST(JsonWriter, CompactLayoutWithAbsentMembersLeftOut) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.field("index", 0u);
    w.field("name", "plate 1");
    w.key("instrument");
    write_instrument(w, Instrument{}); // present but empty: {}
    w.key("objective");
    write_instrument(w, Instrument{std::nullopt, "x", 7});
    w.optional_field("absent", std::optional<double>{});
    w.nullable_field("rt_s", std::optional<double>{});
    w.field("values", std::vector<double>{1.0, kNan, 2.5});
    w.field("range", std::pair<double, double>{0.0, kInf});
    w.optional_field("window", std::optional<std::pair<double, double>>{});
    w.field("empty", std::vector<int>{});
    w.nonempty_field("skipped", std::vector<int>{});
    w.field("ok", true);
    w.field("offset", -12);
    w.key("nested");
    w.begin_array();
    w.begin_array();
    w.end_array();
    w.value(1);
    w.begin_object();
    w.null_field("n");
    w.end_object();
    w.end_array();
    w.end_object();
    EXPECT_EQ(out, R"({"index":0,"name":"plate 1","instrument":{},"objective":{"model":"x",)"
                   R"("serial":7},"rt_s":null,"values":[1.0,null,2.5],"range":[0.0,null],)"
                   R"("empty":[],"ok":true,"offset":-12,"nested":[[],1,{"n":null}]})");
    EXPECT_EQ(w.depth(), 0u);
}

TEST(JsonWriter, MapsInByteOrderAndFreeValuesInInsertionOrder) {
    SortedMap extra;
    extra.emplace("b", Value(1));
    extra.emplace("B", Value(2.0));
    extra.emplace("a", Value("t"));
    std::string out;
    Writer w(out);
    w.value(extra);
    EXPECT_EQ(out, R"({"B":2.0,"a":"t","b":1})");

    Object inner;
    inner.set("z", UINT64_MAX);
    inner.set("a", Array{Value(), Value(false), Value(-1), Value(0.5)});
    Object outer;
    outer.set("y", std::move(inner));
    outer.set("x", Value(1e300));
    EXPECT_EQ(to_text(Value(outer)),
              R"({"y":{"z":18446744073709551615,"a":[null,false,-1,0.5]},"x":1e+300})");

    out.clear();
    Writer sorted(out);
    sorted.sorted_object(outer);
    EXPECT_EQ(out, R"({"x":1e+300,"y":{"z":18446744073709551615,"a":[null,false,-1,0.5]}})");
}

TEST(JsonWriter, DeepNestingKeepsEveryLevelsFlag) {
    // Past the levels held without allocation, the flags live on the heap; commas must stay right.
    constexpr int kDepth = 300;
    std::string out;
    Writer w(out);
    for (int i = 0; i < kDepth; ++i) {
        w.begin_array();
        w.value(i);
    }
    for (int i = 0; i < kDepth; ++i) {
        w.value(i);
        w.end_array();
    }
    std::string expected;
    for (int i = 0; i < kDepth; ++i) {
        expected += '[';
        expected += std::to_string(i);
        expected += ',';
    }
    for (int i = 0; i < kDepth; ++i) {
        expected += std::to_string(i);
        expected += ']';
        if (i + 1 < kDepth) expected += ',';
    }
    EXPECT_EQ(out, expected);
}

// The significant digits of a number's text: no sign, point, exponent, leading or trailing zeros.
std::string significant_digits(std::string_view text) {
    std::string d;
    for (char c : text) {
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9') d += c;
    }
    const auto first = d.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    d.erase(0, first);
    d.erase(d.find_last_not_of('0') + 1);
    return d;
}

void expect_round_trip(double v) {
    const std::string text = double_text(v);
    auto back = parse(text);
    ASSERT_TRUE(back) << text << ": " << back.error().text();
    ASSERT_NE(back->as_float(), nullptr) << text; // always a float, never an integer
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*back->as_float()), std::bit_cast<std::uint64_t>(v))
        << text;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    ASSERT_EQ(significant_digits(text), significant_digits(std::string_view(buf, r.ptr))) << text;
}

TEST(JsonNumbers, RandomDoublesRoundTripWithShortestDigits) {
    std::mt19937_64 rng(20261217);
    for (int i = 0; i < 100000; ++i) {
        const double v = std::bit_cast<double>(rng());
        if (std::isfinite(v)) expect_round_trip(v);
    }
    // Values near the switch between plain and scientific notation, and whole numbers.
    std::uniform_real_distribution<double> exponent(-8.0, 18.0);
    for (int i = 0; i < 100000; ++i) {
        const double v = std::pow(10.0, exponent(rng));
        expect_round_trip(v);
        expect_round_trip(-std::round(v));
    }
}

} // namespace
} // namespace tarnwhistle::core::json

#include "core/trace/trace_keys.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnwhistle::core::trace {
namespace {

TEST(TraceKeys, TimeUnitWords) {
    struct Case {
        const char* word;
        std::optional<double> factor;
    };
    const Case cases[] = {
        {"MSEC", 0.001},        {" ms\t", 0.001},
        {"Hours", 3600.0},      {"s", 1.0},
        {"Minutes", 60.0},      {"\xC2\xB5s", 0.000001},
        {"US", 0.000001},       {"hr", std::nullopt},
        {"sec.", std::nullopt}, {"\xCE\xBCs", std::nullopt}, // Greek mu
        {"", std::nullopt},     {"  ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_time_unit(c.word), c.factor) << c.word;
}

TraceInfo trace_with(std::uint32_t sweeps, std::string_view key, json::Array values) {
    TraceInfo t;
    t.sample_count = 100;
    t.sweep_count = sweeps;
    t.extra.emplace(std::string(key), JsonValue(std::move(values)));
    return t;
}

TEST(TraceKeys, SweepSampleCounts) {
    struct Case {
        json::Array counts;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{100, 80}, 80},    {{100}, 100}, // sweep past the end
        {{100, -1}, 100},                 // negative
        {{100, 80.0}, 100},               // a float, even a whole one
        {{100, "80"}, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sweep_fields(trace_with(2, "sweep_sample_counts", c.counts), 1), c.expected);
    TraceInfo plain;
    plain.sample_count = 7;
    EXPECT_EQ(sweep_fields(plain, 0), 7u);
    TraceInfo not_array = plain;
    not_array.extra.emplace("sweep_sample_counts", 5);
    EXPECT_EQ(sweep_fields(not_array, 0), 7u);
}

TEST(TraceKeys, SweepStarts) {
    TraceInfo single = trace_with(1, "sweep_starts_s", {0, 1.5});
    EXPECT_EQ(sweep_start_s(single, 1), std::nullopt);
    single.start_s = 2.0;
    EXPECT_EQ(sweep_start_s(single, 1), 2.0);

    const TraceInfo three = trace_with(3, "sweep_starts_s", {0, 1.5, 3});
    EXPECT_EQ(sweep_start_s(three, 2), 3.0);
    EXPECT_EQ(sweep_start_s(three, 1), 1.5);
    EXPECT_EQ(sweep_start_s(three, 3), std::nullopt);
    EXPECT_EQ(sweep_start_s(trace_with(3, "sweep_starts_s", {0, "1"}), 1), std::nullopt);

    ExtraMap extra;
    EXPECT_EQ(axis_entry(extra), nullptr);
    extra.emplace("axis", "field");
    ASSERT_NE(axis_entry(extra), nullptr);
    EXPECT_EQ(*axis_entry(extra), JsonValue("field"));
}

TEST(TraceKeys, DecimalExponent) {
    EXPECT_EQ(decimal_exponent(std::nullopt), 0.0);
    EXPECT_EQ(decimal_exponent(0.1 + 0.2), 0.3);
    EXPECT_EQ(decimal_exponent(123456.78901234567), 123456.789012);
    EXPECT_EQ(decimal_exponent(-2.0000000000004), -2.0);
    EXPECT_EQ(decimal_exponent(1e-300), 1e-300);
    EXPECT_EQ(decimal_exponent(1.2345678901234567e-290), 1.2345678901234567e-290);
    EXPECT_EQ(decimal_exponent(INFINITY), INFINITY);
    EXPECT_TRUE(std::isnan(decimal_exponent(NAN)));
    EXPECT_TRUE(std::signbit(decimal_exponent(-0.0)));
}

} // namespace
} // namespace tarnwhistle::core::trace

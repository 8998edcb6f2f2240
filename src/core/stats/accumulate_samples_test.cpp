#include "core/stats/accumulate_samples.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/stats/accumulator.hpp"

namespace tarnwhistle::core::stats {
namespace {

template <class T>
SampleSummary summary_of(PixelType type, std::vector<T> values,
                         std::optional<DeclaredLevel> declared = std::nullopt) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    SampleAccumulator a = saturation(type, declared, 0, 1);
    accumulate_plane(a, bytes);
    return into_summary(std::move(a));
}

TEST(AccumulateSamples, PercentilesInterpolateBetweenRanks) {
    const PixelStats s =
        accumulate_samples(summary_of<double>(PixelType::Double, {4, 1, 3, 2}), 0, false);
    ASSERT_TRUE(s.percentiles);
    EXPECT_DOUBLE_EQ(s.percentiles->p50, 2.5);
    EXPECT_DOUBLE_EQ(s.percentiles->p1, 1.03);
    EXPECT_DOUBLE_EQ(s.percentiles->p99, 3.97);
    EXPECT_DOUBLE_EQ(*s.std, std::sqrt(1.25));
    EXPECT_FALSE(s.saturation_level);
    EXPECT_FALSE(s.histogram);
}

TEST(AccumulateSamples, Histograms) {
    struct Case {
        const char* name;
        SampleSummary summary;
        std::uint32_t bins;
        bool log;
        std::vector<double> edges;
        std::vector<std::uint64_t> counts;
        std::optional<std::uint64_t> nonpositive;
    };
    const double inf = INFINITY;
    Case cases[] = {
        // An integer type never gets bins narrower than one value.
        {"constant int",
         summary_of<std::uint16_t>(PixelType::Uint16, {7, 7, 7}),
         10,
         false,
         {7, 8},
         {3},
         std::nullopt},
        {"constant float",
         summary_of<float>(PixelType::Float, {7, 7}),
         2,
         false,
         {7, 7, 7},
         {2, 0},
         std::nullopt},
        {"int range",
         summary_of<std::uint8_t>(PixelType::Uint8, {0, 1, 2, 3}),
         2,
         false,
         {0, 2, 4},
         {2, 2},
         std::nullopt},
        {"log",
         summary_of<double>(PixelType::Double, {-1, 0, 1, 10, 100, inf}),
         2,
         true,
         {1, 10, 100},
         {1, 2},
         2},
        {"log without positives",
         summary_of<double>(PixelType::Double, {-1, 0}),
         4,
         true,
         {},
         {},
         2},
    };
    for (const Case& c : cases) {
        const PixelStats s = accumulate_samples(c.summary, c.bins, c.log);
        ASSERT_TRUE(s.histogram) << c.name;
        EXPECT_EQ(s.histogram->log, c.log) << c.name;
        ASSERT_EQ(s.histogram->edges.size(), c.edges.size()) << c.name;
        for (std::size_t i = 0; i < c.edges.size(); ++i)
            EXPECT_NEAR(s.histogram->edges[i], c.edges[i], 1e-12 * std::fabs(c.edges[i])) << c.name;
        EXPECT_EQ(s.histogram->counts, c.counts) << c.name;
        EXPECT_EQ(s.histogram->nonpositive, c.nonpositive) << c.name;
    }
}

TEST(AccumulateSamples, OnlyNonFiniteSamples) {
    const PixelStats s = accumulate_samples(
        summary_of<float>(PixelType::Float, {NAN, INFINITY, -INFINITY}), 8, false);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.non_finite, 3u);
    EXPECT_FALSE(s.min || s.max || s.mean || s.std || s.percentiles || s.histogram);
    EXPECT_EQ(s.zero_fraction, 0.0);
}

TEST(AccumulateSamples, SaturationBasis) {
    const DeclaredLevel twelve{4095, "images[].extra.significant_bits"};
    const PixelStats declared = accumulate_samples(
        summary_of<std::uint16_t>(PixelType::Uint16, {0, 4095, 4095, 12}, twelve), 0, false);
    EXPECT_EQ(declared.saturation_basis, "significant_bits");
    EXPECT_EQ(declared.saturation_level, 4095.0);
    EXPECT_EQ(declared.saturated_count, 2u);
    EXPECT_EQ(declared.saturation_source, "images[].extra.significant_bits");
    // A sample above the declared level: the type's own full scale.
    const PixelStats above = accumulate_samples(
        summary_of<std::uint16_t>(PixelType::Uint16, {4096, 65535}, twelve), 0, false);
    EXPECT_EQ(above.saturation_basis, "pixel_type");
    EXPECT_EQ(above.saturation_level, 65535.0);
    EXPECT_EQ(above.saturated_count, 1u);
    EXPECT_FALSE(above.saturation_source);
    // Merged with a summary without the declared level: a conflict, so the type's full scale.
    SampleSummary merged = summary_of<std::uint16_t>(PixelType::Uint16, {1}, twelve);
    merge_summary(merged, summary_of<std::uint16_t>(PixelType::Uint16, {2}));
    EXPECT_EQ(accumulate_samples(merged, 0, false).saturation_basis, "pixel_type");
}

TEST(AccumulateSamples, BucketedPercentilesStayCloseAndInsideTheExtremes) {
    std::vector<double> values;
    for (int i = 0; i <= 200'000; ++i)
        values.push_back(1.0 + i * 1e-3);
    const SampleSummary s = summary_of<double>(PixelType::Double, values);
    ASSERT_FALSE(s.exact);
    const PixelStats p = accumulate_samples(s, 16, false);
    EXPECT_FALSE(p.exact);
    EXPECT_NEAR(p.percentiles->p50, 101.0, 101.0 * 0.004);
    EXPECT_GE(p.percentiles->p1, 1.0);
    EXPECT_LE(p.percentiles->p99, 201.0);
    std::uint64_t total = 0;
    for (std::uint64_t c : p.histogram->counts)
        total += c;
    EXPECT_EQ(total, values.size());
}

TEST(ComponentName, NamesColoursOfThreeAndFourSamples) {
    const std::vector<SampleSummary> five(5, empty_summary(PixelType::Uint8, std::nullopt));
    auto named = component_name(std::span(five).first(4), 4, 0, false);
    ASSERT_EQ(named.size(), 4u);
    EXPECT_EQ(named[3].name, "alpha");
    for (const auto& c : component_name(five, 5, 0, false))
        EXPECT_FALSE(c.name);
    for (const auto& c : component_name(std::span(five).first(2), 2, 0, false))
        EXPECT_FALSE(c.name);
}

} // namespace
} // namespace tarnwhistle::core::stats

#include "core/trace/channel_summary.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::trace {
namespace {

TraceInfo two_channels() {
    TraceInfo t;
    t.channels.resize(2);
    t.channels[0].name = "Vm";
    t.channels[0].unit = "mV";
    t.channels[1].name = "Im";
    return t;
}

TEST(ChannelSummaries, ExtremesGetTimesAndAxisPositions) {
    TraceChannelStats s;
    s.shift = 10.0;
    s.samples = 5000;
    s.finite = 4;
    s.sum = 8.0;             // values 10 + {1, 3, 1, 3}: mean 12
    s.sum_of_squares = 20.0; // m2 = 5, m1² = 4: sd 1
    s.minimum = TraceExtremum{11.0, std::nullopt, 2500, std::nullopt};
    s.maximum = TraceExtremum{13.0, 0.30000000000000004, 7, 99.0};
    const std::uint32_t channels[] = {1, 0};
    const TraceChannelStats stats[] = {s, TraceChannelStats{}};
    std::vector<std::vector<double>> values{{1, 2}, {3}, {4}};

    TraceAbscissa abscissa{TimeBase{10.0, 1000.0}, Axis{400.0, 0.5}};
    auto rows = channel_summaries(channels, stats, values, two_channels(), abscissa);
    ASSERT_EQ(rows.size(), 2u); // the shortest list decides
    const TraceChannelSummary& r = rows[0];
    EXPECT_EQ(r.mean, 12.0);
    EXPECT_EQ(r.standard_deviation, 1.0);
    EXPECT_EQ(r.minimum, 11.0);
    EXPECT_EQ(r.argmin, 2500u);
    EXPECT_EQ(r.time_of_minimum, 12.5);
    EXPECT_EQ(r.axis_of_minimum, 1650.0);
    EXPECT_EQ(r.time_of_maximum, 0.3); // its own time, rounded
    EXPECT_EQ(r.axis_of_maximum, 99.0);
    EXPECT_EQ(r.channel, 1u);
    EXPECT_EQ(r.channel_name, "Im");
    EXPECT_EQ(r.unit, std::nullopt);
    EXPECT_EQ(r.values, (std::vector<double>{1, 2}));
    EXPECT_EQ(r.samples, 5000u);

    // No finite sample: every figure absent, samples still counted.
    const TraceChannelSummary& empty = rows[1];
    EXPECT_EQ(empty.channel_name, "Vm");
    EXPECT_EQ(empty.unit, "mV");
    EXPECT_FALSE(empty.mean || empty.standard_deviation || empty.minimum || empty.maximum ||
                 empty.argmin || empty.argmax || empty.time_of_minimum || empty.axis_of_maximum);
    EXPECT_EQ(empty.finite, 0u);

    auto without = channel_summaries(channels, stats, {{1}, {2}}, two_channels(), {});
    EXPECT_FALSE(without[0].time_of_minimum.has_value());
    EXPECT_FALSE(without[0].axis_of_minimum.has_value());
}

// A reader of `held` samples on `width` channels, sample i of channel c being c * 1e6 + i.
struct FakeReader {
    std::uint64_t held = 0;
    std::uint32_t width = 2;
    std::vector<std::uint64_t> asked{};

    TraceReader reader() {
        return [this](std::uint32_t trace, std::uint32_t sweep, std::uint64_t first,
                      std::uint64_t most) -> Result<TraceSlice> {
            asked.push_back(most);
            if (trace != 0) return fail(error::usage_error("no such trace"));
            TraceSlice s{trace, sweep, first, {}};
            s.channels.resize(width);
            for (std::uint32_t c = 0; c < width; ++c)
                for (std::uint64_t i = first; i < held && i < first + most; ++i)
                    s.channels[c].push_back(c * 1e6 + static_cast<double>(i));
            return s;
        };
    }
};

TEST(ChannelIndex, ReadsInGrowingChunksUntilTheReaderRunsOut) {
    FakeReader fake{3000};
    const std::uint32_t channels[] = {1, 0};
    auto lists = channel_index(fake.reader(), 0, 0, 10000, channels);
    ASSERT_TRUE(lists.has_value());
    ASSERT_EQ(lists->size(), 2u);
    EXPECT_EQ((*lists)[0].size(), 3000u);
    EXPECT_EQ((*lists)[0][2999], 1e6 + 2999);
    EXPECT_EQ((*lists)[1][5], 5.0);
    EXPECT_EQ(fake.asked, (std::vector<std::uint64_t>{4096, 7000})); // the empty answer ends it

    FakeReader big{3'000'000, 2};
    const std::uint32_t one[] = {0};
    auto all = channel_index(big.reader(), 0, 0, 3'000'000, one);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ((*all)[0].size(), 3'000'000u);
    // 8 Mi values over 2 channels is 4 Mi, clamped to 1 Mi samples per chunk.
    EXPECT_EQ(big.asked, (std::vector<std::uint64_t>{4096, 1048576, 1048576, 898752}));
}

TEST(ChannelIndex, FailuresAndEmptyRequests) {
    FakeReader fake{100};
    const std::uint32_t two[] = {0, 1};
    auto none = channel_index(fake.reader(), 0, 0, 0, two);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::vector<std::vector<double>>(2));
    EXPECT_TRUE(fake.asked.empty());

    const std::uint32_t fourth[] = {0, 4};
    auto missing = channel_index(fake.reader(), 0, 0, 50, fourth);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(error::display_error(missing.error()), "reader returned no channel 4");

    auto reader_error = channel_index(fake.reader(), 1, 0, 50, two);
    ASSERT_FALSE(reader_error.has_value());
    EXPECT_EQ(error::display_error(reader_error.error()), "usage error: no such trace");
}

} // namespace
} // namespace tarnwhistle::core::trace

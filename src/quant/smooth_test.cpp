#include "quant/smooth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quant/kernels.hpp"

namespace tarnwhistle::quant::smooth {
namespace {

using Signal = std::vector<double>;

TEST(Smooth, ShortWindowsAndShortSignalsPassUnchanged) {
    const Signal s{1, 5, 2, 8, 3, 9, 4};
    for (std::uint64_t w : {0, 1, 3, 4})
        EXPECT_EQ(savitzky_golay(s, w), s) << w;
    EXPECT_EQ(savitzky_golay(Signal{1, 7}, 9), (Signal{1, 7}));
    EXPECT_TRUE(savitzky_golay(Signal{}, 9).empty());
}

TEST(Smooth, WindowShrinksTowardsTheEnds) {
    const Signal out = savitzky_golay(Signal{0, 0, 10, 0, 0}, 5);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0); // fitted over 3 points, which keeps it
    EXPECT_NEAR(out[2], 170.0 / 35, 1e-12);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0);
}

TEST(Smooth, EvenWindowsBehaveAsTheNextOdd) {
    Signal s;
    for (int i = 0; i < 40; ++i)
        s.push_back(std::sin(i * 0.3) + (i % 3) * 0.1);
    EXPECT_EQ(savitzky_golay(s, 6), savitzky_golay(s, 7));
    EXPECT_EQ(savitzky_golay(s, 200), savitzky_golay(s, 201));
}

// A window far longer than the data costs no more than the data: every sample already uses the
// widest half-width that fits.
TEST(Smooth, HugeWindowIsClampedToTheData) {
    const Signal s{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5};
    EXPECT_EQ(savitzky_golay(s, 4'000'000'001ULL), savitzky_golay(s, 11));
    EXPECT_NEAR(noise_gain(4'000'000'001ULL), 0.0, 1e-4);
    EXPECT_TRUE(std::isfinite(noise_gain(std::numeric_limits<std::uint64_t>::max())));
}

TEST(Smooth, CoefficientsOfSmallHalfWidths) {
    EXPECT_EQ(savitzky_golay_coefficients(0), (Signal{1}));
    const Signal one = savitzky_golay_coefficients(1);
    EXPECT_NEAR(one[0], 0, 1e-15);
    EXPECT_NEAR(one[1], 1, 1e-15);
    const Signal two = savitzky_golay_coefficients(2);
    const Signal expected{-3 / 35.0, 12 / 35.0, 17 / 35.0, 12 / 35.0, -3 / 35.0};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(two[i], expected[i], 1e-15);
    EXPECT_EQ(noise_gain(4), 1.0);
}

TEST(Smooth, AutomaticWindow) {
    struct Case {
        std::optional<std::uint64_t> user;
        std::optional<double> width;
        std::uint64_t window;
    };
    const Case cases[] = {
        {std::nullopt, 16.5, 5},
        {std::nullopt, 18, 5},
        {std::nullopt, 14.9, 1},
        {std::nullopt, 1000, 201},
        {std::nullopt, std::nullopt, 1},
        {std::nullopt, -3, 1},
        {200, 1000, 201},
        {4, 1000, 1},
        {5, std::nullopt, 5},
        {6, std::nullopt, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auto_window(c.user, c.width), c.window)
            << (c.user ? *c.user : 0) << " " << (c.width ? *c.width : -1);
}

TEST(Smooth, RollingLowerQuartile) {
    EXPECT_EQ(rolling_baseline(Signal(50, 7.5), 31), Signal(50, 7.5));
    EXPECT_TRUE(rolling_baseline(Signal{}, 31).empty());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(rolling_baseline(Signal(10, nan), 3), Signal(10, 0.0));
    Signal mixed(40, 2.0);
    mixed[5] = nan;
    mixed[20] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rolling_baseline(mixed, 9), Signal(40, 2.0));
    // A peak standing on a ramp: the background follows the ramp, not the peak.
    Signal ramp;
    for (int i = 0; i < 200; ++i)
        ramp.push_back(i * 0.5 + (i > 95 && i < 105 ? 50.0 : 0.0));
    const Signal b = rolling_baseline(ramp, 61);
    EXPECT_LT(b[100], 55.0);
}

TEST(LocalMaxima, PlateausAndEnds) {
    using peaks::local_maxima;
    using Indices = std::vector<std::size_t>;
    EXPECT_EQ(local_maxima(Signal{1, 3, 3, 3, 1}), (Indices{2}));
    EXPECT_TRUE(local_maxima(Signal{1, 2, 2}).empty());
    EXPECT_TRUE(local_maxima(Signal{5, 1}).empty());
    EXPECT_EQ(local_maxima(Signal{0, 2, 1, 3, 3, 0, 4}), (Indices{1, 3}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A comparison with NaN is no rise.
    EXPECT_TRUE(local_maxima(Signal{0, nan, 1, 0}).empty());
}

TEST(CharacteristicWidth, ShortAndFlatSignals) {
    using peaks::characteristic_width;
    EXPECT_FALSE(characteristic_width(Signal{0, 1, 0, 1}, 0));
    EXPECT_FALSE(characteristic_width(Signal(100, 3.0), 0));
    Signal peak(101, 0.0);
    for (int i = 0; i < 101; ++i)
        peak[i] = std::exp(-0.5 * std::pow((i - 50) / 6.0, 2));
    const auto w = characteristic_width(peak, 0);
    ASSERT_TRUE(w);
    EXPECT_NEAR(*w, 2.3548 * 6, 0.2);
    // Less prominent than 10 σ: ignored.
    EXPECT_FALSE(characteristic_width(peak, 0.2));
}

TEST(Noise, ZerosShortSignalsAndUserNoise) {
    using peaks::estimate_noise;
    using peaks::NoiseMethod;
    const auto zeros = estimate_noise(Signal(500, 0.0), 16);
    EXPECT_EQ(zeros.method, NoiseMethod::None);
    EXPECT_EQ(zeros.sigma, 0);
    const auto shortone = estimate_noise(Signal{1, 2, 1, 2, 1, 3, 1}, 16);
    EXPECT_EQ(shortone.method, NoiseMethod::MadFirstDifference);
    EXPECT_GT(shortone.sigma, 0);
    EXPECT_EQ(peaks::noise_segment_length(100), 16u);
    EXPECT_EQ(peaks::noise_segment_length(5000), 50u);
    EXPECT_EQ(peaks::noise_segment_length(10'000'000), 2000u);
}

} // namespace
} // namespace tarnwhistle::quant::smooth

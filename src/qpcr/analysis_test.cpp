// Curve arithmetic: crossings of logistic curves whose Cq is known in closed form, the automatic
// baseline window rules, replicate statistics, and the second derivative against SciPy's
// Savitzky–Golay coefficients.

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/python_fixtures.hpp"
#include "qpcr/analysis.hpp"

namespace tarnwhistle::qpcr::analysis {
namespace {

struct Logistic {
    double base = 100, amplitude = 5000, midpoint = 25, scale = 1.6, drift = 0;
    double at(double c) const {
        return base + drift * c + amplitude / (1 + std::exp(-(c - midpoint) / scale));
    }
    // The cycle where the rise above the baseline reaches `threshold`.
    double crossing(double threshold) const {
        return midpoint - scale * std::log(amplitude / threshold - 1);
    }
};

std::pair<std::vector<double>, std::vector<double>> curve(const Logistic& l, int cycles) {
    std::vector<double> c, f;
    for (int i = 1; i <= cycles; ++i) {
        c.push_back(i);
        f.push_back(l.at(i));
    }
    return {c, f};
}

TEST(ThresholdCq, LogisticCurvesCrossWhereTheFormulaSays) {
    struct Case {
        Logistic curve;
        double threshold;
        BaselineSpec spec;
        double tolerance;
    };
    const Case cases[] = {
        // A known flat baseline: the log-linear interpolation of the early exponential phase.
        {{100, 5000, 25, 1.6, 0}, 50, BaselineLine{100, 0}, 0.02},
        // A steeper curve: the log-linear step between readings is coarser.
        {{100, 5000, 22.3, 1.2, 0}, 20, BaselineLine{100, 0}, 0.03},
        // A drifting baseline fitted over cycles 3–10, well before the rise.
        {{100, 5000, 28, 1.5, 2.0}, 50, BaselineWindow{3, 10}, 0.02},
        // Automatic window: cycles 3–15, whose last readings already hold the start of the rise,
        // tilt the fitted line a little.
        {{80, 8000, 26, 1.4, 0.5}, 40, BaselineAuto{}, 0.1},
    };
    for (const auto& k : cases) {
        auto [c, f] = curve(k.curve, 45);
        const auto r = threshold_cq(c, f, true, k.threshold, k.spec);
        ASSERT_EQ(r.status, CrossStatus::Crossed);
        EXPECT_NEAR(r.cq, k.curve.crossing(k.threshold), k.tolerance);
        EXPECT_TRUE(r.given);
    }
}

TEST(ThresholdCq, AutomaticThresholdAndWindowRules) {
    const std::vector<double> three = {1, 2, 3};
    EXPECT_EQ(baseline_threshold_cq(three, three, false, 0, {}).status, CrossStatus::NoResult);

    struct Window {
        std::size_t points;
        std::optional<BaselineWindow> given;
        std::uint32_t first, last;
    };
    const Window windows[] = {
        {4, std::nullopt, 1, 3},            // default window cut and widened for 4 points
        {40, BaselineWindow{5, 6}, 1, 10},  // two points fall back to (1, max(40/4, 3))
        {40, BaselineWindow{0, 10}, 1, 10}, // first 0 read as 1
        {20, BaselineWindow{3, 30}, 3, 19}, // end cut to the curve
    };
    for (const auto& w : windows) {
        std::vector<double> c, f;
        for (std::size_t i = 0; i < w.points; ++i) {
            c.push_back(static_cast<double>(i + 1));
            f.push_back(100 + std::sin(static_cast<double>(i)) + (i > 30 ? 1e4 : 0));
        }
        const auto r = baseline_threshold_cq(c, f, false, 0, w.given);
        EXPECT_EQ(r.window_first, w.first);
        EXPECT_EQ(r.window_last, w.last);
    }

    // Thresholds that do not count switch to 10 × SD; a given line needs a usable threshold.
    auto [c, f] = curve({100, 5000, 25, 1.6, 0}, 40);
    for (const double bad : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        const auto r = baseline_threshold_cq(c, f, true, bad, {});
        EXPECT_FALSE(r.given);
        EXPECT_EQ(threshold_cq(c, f, true, bad, BaselineLine{100, 0}).status,
                  CrossStatus::NoResult);
    }
    // A perfectly flat curve has no baseline noise to set a threshold by.
    const std::vector<double> flat(40, 100.0);
    EXPECT_EQ(threshold_cq(c, flat, false, 0, BaselineAuto{}).status, CrossStatus::NoResult);
}

TEST(ThresholdCrossing, SpikesAreSkippedAndSignsChooseTheInterpolation) {
    const std::vector<double> c = {1, 2, 3, 4, 5, 6};
    // A single reading above the threshold that falls back is not the crossing.
    const auto spike = threshold_crossing(c, std::vector<double>{0, 0, 20, 0, 5, 40}, 0, 10);
    ASSERT_TRUE(spike.found);
    EXPECT_NEAR(spike.cq, 5 + (std::log(10.0) - std::log(5.0)) / (std::log(40.0) - std::log(5.0)),
                1e-12);
    // From a non-positive reading the interpolation is linear; the last pair needs no follower.
    const auto linear = threshold_crossing(c, std::vector<double>{0, 0, 0, 0, -10, 30}, 0, 10);
    ASSERT_TRUE(linear.found);
    EXPECT_DOUBLE_EQ(linear.cq, 5.5);
}

TEST(ReplicateStatistics, MeanSdAndLine) {
    EXPECT_FALSE(mean_sd(std::vector<double>{}));
    const auto one = mean_sd(std::vector<double>{NAN, 5});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->n, 1u);
    EXPECT_EQ(one->mean, 5);
    EXPECT_FALSE(one->sd);
    const auto two = mean_sd(std::vector<double>{20, 22, INFINITY});
    EXPECT_DOUBLE_EQ(*two->sd, std::sqrt(2.0));
    EXPECT_FALSE(least_squares_line(std::vector<double>{1, 1}, std::vector<double>{2, 3}));
    const auto line =
        least_squares_line(std::vector<double>{1, 2, 3, NAN}, std::vector<double>{3, 5, 7, 100});
    EXPECT_DOUBLE_EQ(line->slope, 2);
    EXPECT_DOUBLE_EQ(line->intercept, 1);
    EXPECT_DOUBLE_EQ(line->r2, 1);
    EXPECT_EQ(second_derivative(std::vector<double>(8, 1.0)).size(), 0u);
    EXPECT_EQ(second_derivative(std::vector<double>(9, 1.0)).size(), 1u);
}

// SciPy's nine-point quadratic second-derivative filter is the oracle of our weights: the
// derivative of a unit impulse at position k is the filter's k-th coefficient.
TEST(SecondDerivative, MatchesScipySavgolCoefficients) {
    core::testing::TempDir dir;
    const std::string out = dir / "coeffs.txt";
    const std::string script = dir.write(
        "savgol.py", "import sys\nfrom scipy.signal import savgol_coeffs\n"
                     "c = savgol_coeffs(9, 2, deriv=2, use='dot')\n"
                     "open(sys.argv[1], 'w').write('\\n'.join(repr(float(v)) for v in c))\n");
    const int rc = std::system(("/usr/bin/python3 '" + script + "' '" + out + "'").c_str());
    if (rc != 0) {
        if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true")
            FAIL() << "python3-scipy is needed as the oracle";
        GTEST_SKIP() << "python3-scipy is not installed";
    }
    std::ifstream in(out);
    std::vector<double> expected;
    for (double v; in >> v;)
        expected.push_back(v);
    ASSERT_EQ(expected.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k) {
        std::vector<double> impulse(9, 0.0);
        impulse[k] = 1.0;
        const auto d2 = second_derivative(impulse);
        ASSERT_EQ(d2.size(), 1u);
        EXPECT_NEAR(d2[0], expected[k], 1e-15) << k;
    }
}

} // namespace
} // namespace tarnwhistle::qpcr::analysis

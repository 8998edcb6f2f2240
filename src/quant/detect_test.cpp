#include "quant/detect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/error.hpp"
#include "quant/analyze.hpp"

namespace tarnwhistle::quant::peaks {
namespace {

using Signal = std::vector<double>;

double gauss(double x, double mu, double sigma, double height) {
    return height * std::exp(-0.5 * std::pow((x - mu) / sigma, 2));
}

struct Chrom {
    Signal t;
    Signal y;
};

// Times every 0.01 min; peaks (apex, sigma, height) on a sloped background with seeded noise.
Chrom chromatogram(std::size_t n, std::initializer_list<std::array<double, 3>> peaks,
                   double slope = 0, double noise = 0, unsigned seed = 7) {
    Chrom c;
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0, 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i * 0.01;
        double y = 5 + slope * t + noise * normal(rng);
        for (const auto& p : peaks)
            y += gauss(t, p[0], p[1], p[2]);
        c.t.push_back(t);
        c.y.push_back(y);
    }
    return c;
}

std::string message(const core::Error& e) {
    return core::error::display_error(e);
}

TEST(DetectOptions, ChecksInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        PeakDetectionOptions o;
        const char* message;
    };
    std::vector<Case> cases;
    const auto with = [&](auto edit, const char* text) {
        PeakDetectionOptions o;
        edit(o);
        cases.push_back({o, text});
    };
    with([&](auto& o) { o.min_snr = -1; }, "usage error: min_snr must be a number >= 0");
    with([&](auto& o) { o.min_snr = nan; }, "usage error: min_snr must be a number >= 0");
    with([&](auto& o) { o.min_snr = inf; }, "usage error: min_snr must be a number >= 0");
    with([&](auto& o) { o.min_height = -2; }, "usage error: min_height must be a number >= 0");
    with([&](auto& o) { o.noise = nan; }, "usage error: noise must be a number >= 0");
    with([&](auto& o) { o.skim_ratio = 0; }, "usage error: skim_ratio must be between 0 and 1");
    with([&](auto& o) { o.skim_ratio = 1; }, "usage error: skim_ratio must be between 0 and 1");
    with(
        [&](auto& o) {
            o.rt_range = std::pair{5.0, 5.0};
        },
        "usage error: the retention-time range must be two numbers, low < high (minutes)");
    with([&](auto& o) { o.baseline_window_min = 0; },
         "usage error: baseline_window_min must be > 0");
    with([&](auto& o) { o.min_snr = -1, o.skim_ratio = 2; },
         "usage error: min_snr must be a number >= 0");
    for (const Case& c : cases) {
        auto r = check_options(c.o);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(message(r.error()), c.message);
    }
    PeakDetectionOptions ok;
    ok.min_snr = -0.0;
    ok.skim_ratio = 0.1;
    EXPECT_TRUE(check_options(ok));
}

TEST(DetectSamples, LengthsOrderAndFiniteness) {
    auto r = prepare_samples(Signal(10, 1.0), Signal(9, 1.0), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()),
              "usage error: time and intensity arrays differ in length (10 vs 9)");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto s = prepare_samples(Signal{3, 1, nan, 2, 1}, Signal{30, 10, 99, 20, 11}, std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->t, (Signal{1, 1, 2, 3}));
    EXPECT_EQ(s->y, (Signal{10, 11, 20, 30})); // equal times keep their input order
    auto ranged = prepare_samples(Signal{1, 2, 3, 4}, Signal{1, 2, 3, 4}, std::pair{2.0, 3.0});
    EXPECT_EQ(ranged->t, (Signal{2, 3}));
}

TEST(Detect, EmptyAndFlatSignals) {
    PeakDetectionOptions o;
    auto two = detect_peaks(Signal{0, 1}, Signal{1, 2}, o);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->method.points, 2u);
    EXPECT_TRUE(two->peaks.empty());
    EXPECT_TRUE(std::signbit(two->total_area));
    Signal t;
    for (int i = 0; i < 300; ++i)
        t.push_back(i);
    auto zeros = detect_peaks(t, Signal(300, 0.0), o);
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->peak_count, 0u);
    EXPECT_FALSE(zeros->main_peak);
    EXPECT_EQ(zeros->method.noise_method, "none");
    EXPECT_TRUE(std::signbit(zeros->total_area));
}

TEST(Detect, SingleGaussianOnSlopeWithNoise) {
    const Chrom c = chromatogram(1000, {{{5.0, 0.08, 200}}}, 3.0, 0.5);
    PeakDetectionOptions o;
    auto all = detect_peaks(c.t, c.y, o);
    ASSERT_TRUE(all);
    // At the default 3 σ a few noise bumps pass too; the main peak is the Gaussian.
    ASSERT_GT(all->peak_count, 1u);
    EXPECT_NEAR(all->peaks[*all->main_peak - 1].rt_min, 5.0, 0.005);
    o.min_snr = 10;
    auto d = detect_peaks(c.t, c.y, o);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->peak_count, 1u);
    const Peak& p = d->peaks[0];
    EXPECT_NEAR(p.rt_min, 5.0, 0.005);
    EXPECT_NEAR(p.height, 200, 5);
    EXPECT_NEAR(*p.width_half_min, 2.3548 * 0.08, 0.01);
    EXPECT_NEAR(p.area, 200 * 0.08 * std::sqrt(2 * M_PI), 2.0);
    EXPECT_EQ(p.baseline_code, "BB");
    EXPECT_EQ(p.baseline_reason, "isolated");
    EXPECT_EQ(d->main_peak, 1u);
    EXPECT_EQ(p.area_percent, 100);
    EXPECT_TRUE(d->method.slope_noise);
    EXPECT_TRUE(d->method.look_ahead_points);
    EXPECT_EQ(d->method.smoothing, "savitzky_golay_quadratic");

    o.area_seconds = true;
    auto s = detect_peaks(c.t, c.y, o);
    EXPECT_NEAR(s->peaks[0].area, p.area * 60, 1e-9 * p.area * 60);
    EXPECT_EQ(s->method.area_time_unit, "s");

    o.min_width = 1.0; // wider than the peak
    EXPECT_EQ(detect_peaks(c.t, c.y, o)->peak_count, 0u);
}

TEST(Detect, UserNoiseScalesBySmoothingGain) {
    const Chrom c = chromatogram(600, {{{3.0, 0.1, 100}}});
    PeakDetectionOptions o;
    o.noise = 0.5;
    o.smooth = 9;
    auto d = detect_peaks(c.t, c.y, o);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->method.noise_method, "user");
    EXPECT_EQ(d->method.noise, 0.5);
    EXPECT_EQ(d->method.smooth_window_points, 9u);
    EXPECT_FALSE(d->method.smooth_auto);
    EXPECT_NEAR(*d->peaks.at(0).snr, d->peaks[0].height / 0.5, 1e-9);
}

TEST(Detect, EqualAreasMakeTheEarlierPeakMain) {
    const Chrom c = chromatogram(1000, {{{3.0, 0.08, 100}}, {{7.0, 0.08, 100}}});
    auto d = detect_peaks(c.t, c.y, PeakDetectionOptions{});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->peak_count, 2u);
    EXPECT_EQ(d->main_peak, 1u);
    EXPECT_NEAR(d->peaks[0].area, d->peaks[1].area, 1e-9);
    EXPECT_NEAR(*d->peaks[1].resolution,
                1.18 * 4 / (*d->peaks[0].width_half_min + *d->peaks[1].width_half_min), 1e-9);
}

TEST(Detect, OverlappingPeaksShareTheirValley) {
    const Chrom c = chromatogram(1000, {{{4.0, 0.1, 100}}, {{4.45, 0.1, 60}}});
    for (BaselineMode mode : {BaselineMode::Drop, BaselineMode::Auto, BaselineMode::Valley}) {
        PeakDetectionOptions o;
        o.baseline = mode;
        auto d = detect_peaks(c.t, c.y, o);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->peak_count, 2u) << baseline_mode_name(mode);
        EXPECT_EQ(d->peaks[0].end_min, d->peaks[1].start_min);
        EXPECT_EQ(d->peaks[0].baseline_code, "BV");
        EXPECT_EQ(d->peaks[1].baseline_code, "VB");
        if (mode == BaselineMode::Auto) {
            EXPECT_EQ(d->peaks[0].baseline_reason, "drop_line");
        } else {
            EXPECT_FALSE(d->peaks[0].baseline_reason);
        }
    }
}

TEST(Detect, TangentSkimsARiderOffItsParent) {
    const Chrom c = chromatogram(1200, {{{4.0, 0.1, 400}}, {{4.55, 0.04, 10}}});
    PeakDetectionOptions drop;
    drop.baseline = BaselineMode::Drop;
    PeakDetectionOptions tangent;
    tangent.baseline = BaselineMode::Tangent;
    auto d = detect_peaks(c.t, c.y, drop);
    auto t = detect_peaks(c.t, c.y, tangent);
    ASSERT_TRUE(d && t);
    ASSERT_EQ(d->peak_count, 2u);
    ASSERT_EQ(t->peak_count, 2u);
    EXPECT_EQ(t->peaks[1].baseline_code, "TT");
    EXPECT_EQ(t->peaks[0].baseline_code, "BB");
    EXPECT_GE(t->peaks[0].end_min, t->peaks[1].end_min); // the parent takes the rider's end
    EXPECT_EQ(t->method.skim_ratio, 0.1);
    EXPECT_FALSE(d->method.skim_ratio);
}

// Hand-made candidates over t = 0 … n−1 with s = y.
struct Case {
    const char* name;
    Signal s;
    std::vector<Candidate> candidates;
    BaselineMode mode;
    std::vector<std::string> codes;
    std::vector<std::string> reasons;
};

TEST(Baselines, CodesByMode) {
    Signal t(11);
    for (int i = 0; i < 11; ++i)
        t[i] = i;
    const Signal above{0, 2, 8, 4, 4, 3, 5, 9, 5, 2, 0}; // valley 3 above the outer chord
    const Signal below{5, 6, 9, 6, 3, 1, 3, 6, 9, 7, 5}; // valley 1 under the chord at 5
    const std::vector<Candidate> pair{{2, 0, 5}, {7, 5, 10}};
    const std::vector<Candidate> apart{{2, 0, 4}, {7, 6, 10}};
    const Case cases[] = {
        {"one group", above, pair, BaselineMode::Drop, {"BV", "VB"}, {"drop_line", "drop_line"}},
        {"penetrating valley",
         below,
         pair,
         BaselineMode::Drop,
         {"BB", "BB"},
         {"baseline_penetration", "baseline_penetration"}},
        {"valley mode",
         below,
         pair,
         BaselineMode::Valley,
         {"BV", "VB"},
         {"drop_line", "drop_line"}},
        {"apart", above, apart, BaselineMode::Auto, {"BB", "BB"}, {"isolated", "isolated"}},
    };
    for (const Case& c : cases) {
        std::vector<Candidate> cands = c.candidates;
        const Baselines b = assign_baselines(cands, t, c.s, c.s, c.mode, 0.1);
        EXPECT_EQ(b.codes, c.codes) << c.name;
        for (std::size_t k = 0; k < cands.size(); ++k)
            EXPECT_EQ(baseline_reason(cands, k, b.codes[k]), c.reasons[k]) << c.name;
        if (c.mode == BaselineMode::Valley) {
            EXPECT_EQ(b.segments[0].b1, c.s[5]) << c.name; // each peak's own chord
        }
    }
    // A shoulder found by the slope criterion wins over a shared valley.
    std::vector<Candidate> shoulder = pair;
    shoulder[1].shoulder_left = true;
    EXPECT_EQ(baseline_reason(shoulder, 1, "VB"), "sloped_background");
}

TEST(Baselines, TangentRiderAndParent) {
    Signal t(17);
    Signal y(17);
    for (int i = 0; i < 17; ++i) {
        t[i] = i;
        y[i] = gauss(i, 5, 1.5, 100) + gauss(i, 12, 0.8, 6);
    }
    std::vector<Candidate> c{{5, 0, 9}, {12, 9, 16}};
    const Baselines b = assign_baselines(c, t, y, y, BaselineMode::Tangent, 0.1);
    EXPECT_EQ(b.codes, (std::vector<std::string>{"BB", "TT"}));
    ASSERT_EQ(b.riders.size(), 1u);
    EXPECT_EQ(b.riders[0], (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(c[0].right, 16u);
    EXPECT_EQ(c[1].left, 9u);
    EXPECT_EQ(c[1].right, 14u); // the tangent touches the tail at its flattest slope
    // A rider higher than the skim limit stays a drop-line peak.
    std::vector<Candidate> c2{{5, 0, 9}, {12, 9, 16}};
    const Baselines b2 = assign_baselines(c2, t, y, y, BaselineMode::Tangent, 0.01);
    EXPECT_EQ(b2.codes, (std::vector<std::string>{"BV", "VB"}));
    EXPECT_TRUE(b2.riders.empty());
}

TEST(Integrate, ManualRangesOnATriangle) {
    // A symmetric triangle: exact trapezoid areas, factors of 1.
    Signal t, y;
    for (int i = 0; i <= 20; ++i) {
        t.push_back(i * 0.1);
        y.push_back(10 - std::fabs(i - 10.0));
    }
    PeakDetectionOptions o;
    auto none = integrate_range(t, y, RegionBaseline::None, 0, 2, o);
    ASSERT_TRUE(none);
    EXPECT_NEAR(none->area, 10.0, 1e-12); // ½ · 2 · 10
    EXPECT_EQ(none->baseline_code, "MM");
    EXPECT_NEAR(*none->tailing_factor, 1.0, 1e-9);
    EXPECT_NEAR(*none->asymmetry_factor, 1.0, 1e-9);
    EXPECT_NEAR(none->rt_min, 1.0, 1e-9);
    // Linear: down to the chord between the smoothed ends.
    auto linear = integrate_range(t, y, RegionBaseline::Linear, 0.5, 1.5, o);
    ASSERT_TRUE(linear);
    EXPECT_NEAR(linear->baseline_start, 5.0, 1e-9);
    EXPECT_NEAR(linear->area, 2.5, 1e-9);
    // No inner sample: the two interpolated ends alone.
    auto tiny = integrate_range(t, y, RegionBaseline::None, 0.31, 0.39, o);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->points, 2u);
    EXPECT_NEAR(tiny->area, 0.08 * 3.5, 1e-9);
    // Clipped to the data.
    auto clipped = integrate_range(t, y, RegionBaseline::None, -5, 1, o);
    EXPECT_NEAR(clipped->start_min, 0.0, 0);

    struct Bad {
        double a, b;
        const char* text;
    };
    const Bad bad[] = {
        {2, 1, "usage error: integration range must be two retention times, start < end (minutes)"},
        {3, 4, "usage error: no samples between 3 and 4 min (the chromatogram spans 0–2 min)"},
        {-2.5, -1,
         "usage error: no samples between -2.5 and -1 min (the chromatogram spans 0–2 min)"},
    };
    for (const Bad& b : bad) {
        auto r = integrate_range(t, y, RegionBaseline::None, b.a, b.b, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(message(r.error()), b.text);
    }
    auto empty = integrate_range(Signal{}, Signal{}, RegionBaseline::None, 1, 2, o);
    EXPECT_EQ(message(empty.error()), "usage error: the chromatogram has no samples");
}

TEST(Measure, LongerRightTailRaisesFactors) {
    Signal t, y;
    for (int i = 0; i <= 60; ++i) {
        t.push_back(i * 0.1);
        const double x = i * 0.1 - 2;
        y.push_back(x < 0 ? 10 * std::exp(-x * x / 0.18) : 10 * std::exp(-x * x / 1.2));
    }
    auto p = integrate_range(t, y, RegionBaseline::None, 0, 6, PeakDetectionOptions{});
    ASSERT_TRUE(p);
    EXPECT_GT(*p->tailing_factor, 1.2);
    EXPECT_GT(*p->asymmetry_factor, 1.2);
    EXPECT_NEAR(interpolate_at(t, y, 2.0), 10, 1e-12);
    EXPECT_EQ(interpolate_at(t, y, -1), y.front());
    EXPECT_EQ(interpolate_at(t, y, 99), y.back());
}

TEST(Pick, RulesAndTieBreaks) {
    using analyze::pick_peak;
    using analyze::PickRule;
    const auto peak = [](double rt, double height) {
        Peak p;
        p.rt_min = rt;
        p.height = height;
        return p;
    };
    // Equal heights at equal distance on both sides: largest takes the later one.
    const std::vector<Peak> twins{peak(4.8, 10), peak(5.2, 10)};
    EXPECT_EQ(pick_peak(twins, 5, 0.5, PickRule::Largest)->rt_min, 5.2);
    // Nearest: equal distances, the taller; equal heights too, the earlier.
    EXPECT_EQ(pick_peak(twins, 5, 0.5, PickRule::Nearest)->rt_min, 4.8);
    const std::vector<Peak> mixed{peak(4.8, 10), peak(5.2, 30), peak(5.05, 20)};
    EXPECT_EQ(pick_peak(mixed, 5, 0.5, PickRule::Largest)->rt_min, 5.2);
    EXPECT_EQ(pick_peak(mixed, 5, 0.5, PickRule::Nearest)->rt_min, 5.05);
    EXPECT_EQ(pick_peak({peak(4.8, 10), peak(5.2, 30)}, 5, 0.5, PickRule::Nearest)->rt_min, 5.2);
    EXPECT_FALSE(pick_peak(mixed, 9, 0.5, PickRule::Largest));
    EXPECT_FALSE(pick_peak({peak(std::nan(""), 10)}, 5, 0.5, PickRule::Largest));
}

} // namespace
} // namespace tarnwhistle::quant::peaks

// Time courses: window defaults and edge cases of the kinetic metrics, the reductions, and the
// plate run with blanks matched by millisecond, including times too large for any integer.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assay/analysis.hpp"
#include "assay/kinetics.hpp"

namespace tarnwhistle::assay {
namespace {

std::vector<SeriesPoint> course(std::size_t n, double slope, double t0 = 0) {
    std::vector<SeriesPoint> p;
    for (std::size_t i = 0; i < n; ++i)
        p.push_back(
            {t0 + 10.0 * static_cast<double>(i), 1 + slope * 10.0 * static_cast<double>(i)});
    return p;
}

TEST(KineticMetrics, DefaultWindowAndEdgeCases) {
    for (auto [n, window] :
         {std::pair<std::size_t, std::uint64_t>{30, 5}, {50, 5}, {51, 6}, {60, 6}, {3, 3}}) {
        auto k = kinetics::kinetic_metrics(course(n, 0.5), std::nullopt);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->window, window) << n;
    }
    // Two points: the lag is the first time, both slopes the rise, the area a trapezoid.
    const std::vector<SeriesPoint> two = {{20, 3}, {10, 1}};
    auto k = kinetics::kinetic_metrics(two, std::nullopt);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->window, 2u);
    EXPECT_DOUBLE_EQ(k->max_slope_per_s, 0.2);
    EXPECT_DOUBLE_EQ(k->lag_time_s, 10);
    EXPECT_DOUBLE_EQ(k->auc, 20);
    EXPECT_EQ(k->max_slope_r_squared, 1);
    // A flat curve is not rising; no finite point or one time only gives no metrics.
    auto flat = kinetics::kinetic_metrics(course(6, 0), std::nullopt);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->rising);
    EXPECT_EQ(flat->mean_slope_r_squared, 1);
    const double nan = std::nan("");
    EXPECT_FALSE(kinetics::kinetic_metrics(std::vector<SeriesPoint>{{0, nan}, {1, nan}}, {}));
    EXPECT_FALSE(kinetics::kinetic_metrics(std::vector<SeriesPoint>{{5, 1}, {5, 2}}, {}));
}

TEST(ReduceSeries, EveryReduction) {
    using request::Reduce;
    const std::vector<SeriesPoint> p = {{60, 5}, {0, 1}, {30, 4}, {90, std::nan("")}};
    const std::vector<std::pair<Reduce, double>> cases = {
        {Reduce::First, 1},       {Reduce::Last, 5},
        {Reduce::Max, 5},         {Reduce::Min, 1},
        {Reduce::Mean, 10.0 / 3}, {Reduce::Auc, (1 + 4) * 15.0 + (4 + 5) * 15.0},
    };
    for (auto [reduce, expected] : cases)
        EXPECT_DOUBLE_EQ(*kinetics::reduce_series(p, reduce, std::nullopt), expected)
            << static_cast<int>(reduce);
    EXPECT_DOUBLE_EQ(*kinetics::reduce_series(course(8, 2), Reduce::MaxSlope, 3), 120);
    EXPECT_DOUBLE_EQ(*kinetics::reduce_series(course(8, 2), Reduce::MeanSlope, {}), 120);
    const std::vector<SeriesPoint> one = {{0, 7}};
    EXPECT_FALSE(kinetics::reduce_series(one, Reduce::Auc, {}));
    EXPECT_FALSE(kinetics::reduce_series(one, Reduce::MaxSlope, {}));
    EXPECT_EQ(*kinetics::reduce_series(one, Reduce::Last, {}), 7);
}

AssayWell well(const char* name, std::uint32_t col, std::optional<Role> role) {
    AssayWell w;
    w.name = name;
    w.col = col;
    w.role = role;
    w.group = name;
    return w;
}

TEST(TimeCourseRun, BlanksMatchByMillisecondAndHugeTimesSaturate) {
    const double huge = 1e300, inf = std::numeric_limits<double>::infinity();
    std::vector<AssayWell> wells = {well("A1", 0, Role::Blank), well("A2", 1, Role::Sample),
                                    well("A3", 2, Role::Sample)};
    WellSeries series;
    series[{0, 0}] = {{0, 0.1}, {60.0001, 0.1}, {120, 0.1}, {huge, 0.1}, {-inf, 0.1}};
    series[{0, 1}] = {{0, 1}, {60.0004, 2}, {120, 3}, {180, 4}};
    series[{0, 2}] = {{0, 1}, {60.0006, 2}, {120, 3}, {huge, 9}};
    AssayReport report;
    request::AssayRequest request;
    request.analysis = request::Analysis::Kinetics;
    std::vector<std::string> notes;
    data::AnalysisInput input{report, wells, series, request, true, notes};
    ASSERT_TRUE(assay::run_time_course_analysis(input));
    ASSERT_TRUE(report.blank);
    EXPECT_TRUE(report.blank->per_time_point);
    ASSERT_EQ(report.kinetics.size(), 3u);
    // A2 loses its 180 s point; A3 its 60.0006 s point (no blank within the millisecond). Its
    // point at 1e300 s meets the blank's at the same saturated key.
    EXPECT_EQ(report.kinetics[1].n_points, 3u);
    EXPECT_EQ(report.kinetics[2].n_points, 3u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "2 time points had no blank value at the same time and were left out");
}

TEST(Growth, ExponentialPhaseAndLogisticKeysTogether) {
    std::vector<SeriesPoint> p;
    for (int i = 0; i < 40; ++i) {
        const double h = i * 0.5;
        p.push_back({h * 3600, 1.0 / (1 + 49 * std::exp(-0.8 * h))});
    }
    auto g = kinetics::growth_metrics(p, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->growth_rate_per_h && g->lag_time_s && g->exp_r_squared);
    // Above the 5 % threshold the log slope is already below the intrinsic rate.
    EXPECT_GT(*g->growth_rate_per_h, 0.6);
    EXPECT_LT(*g->growth_rate_per_h, 0.8);
    ASSERT_TRUE(g->logistic_k);
    EXPECT_NEAR(*g->logistic_k, 1, 1e-6);
    EXPECT_NEAR(*g->logistic_r_per_h, 0.8, 1e-6);
    EXPECT_NEAR(*g->logistic_n0, 0.02, 1e-8);
    // Three points never fit; all values ≤ 0 give no exponential phase.
    std::vector<SeriesPoint> three(p.begin(), p.begin() + 3);
    auto short_row = kinetics::growth_metrics(three, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(short_row);
    EXPECT_FALSE(short_row->logistic_k);
    std::vector<SeriesPoint> negative = {{0, -1}, {10, -2}, {20, -3}, {30, -1}, {40, 0}};
    auto none = kinetics::growth_metrics(negative, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->threshold, 0);
    EXPECT_FALSE(none->growth_rate_per_h);
}

} // namespace
} // namespace tarnwhistle::assay

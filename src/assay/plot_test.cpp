// Plot axes, ticks and labels, and the pictures of a standard curve and of dose-response fits.

#include <gtest/gtest.h>

#include <cmath>

#include "assay/plot.hpp"

namespace tarnwhistle::assay::plot {
namespace {

TEST(Plot, TickLabels) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0005, "5e-4"}, {0.25, "0.25"},   {2.5, "2.5"}, {150, "150"},         {300000, "3e5"},
        {-0.0, "0"},      {0.001, "0.001"}, {10, "10"},   {std::nan(""), "NaN"}};
    for (const auto& [v, text] : cases)
        EXPECT_EQ(tick_label(v), text) << v;
}

TEST(Plot, AxesAndTicks) {
    std::vector<std::string> labels;
    for (const Tick& t : ticks(Axis{0, 10, false}))
        labels.push_back(t.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
    // One value on a log axis: padded by 0.5 decade, one tick.
    const std::vector<double> same = {100, 100};
    const Axis single = axis_range(same, true);
    EXPECT_DOUBLE_EQ(single.lo, 1.5);
    EXPECT_DOUBLE_EQ(single.hi, 2.5);
    const auto one = ticks(single);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].label, "100");
    // No positive value on a log axis: 1 to 10.
    const std::vector<double> none = {0, -3};
    const Axis empty = axis_range(none, true);
    EXPECT_EQ(empty.lo, 0);
    EXPECT_EQ(empty.hi, 1);
    const auto decade = ticks(empty);
    ASSERT_EQ(decade.size(), 2u);
    EXPECT_EQ(decade[1].label, "10");
}

FitReport four_pl(double a, double b, double c, double d) {
    FitReport f;
    f.model = "4pl";
    for (double v : {a, b, c, d})
        f.parameters.push_back({"", v, {}, {}, {}});
    return f;
}

TEST(Plot, StandardCurveCountsZeroConcentrationsAndDoseResponseNeedsAFit) {
    AssayReport report;
    report.read.label = "OD";
    StandardCurveResult curve;
    curve.fit = four_pl(0.1, 1.2, 10, 2);
    curve.fit.r_squared = 0.99;
    for (double x : {0.0, 0.0, 1.0, 10.0, 100.0})
        curve.fit.points.push_back({"s", x, eval_fit(curve.fit, x), 0, 0});
    report.curve = curve;
    auto plot = render_assay_plot(report);
    ASSERT_TRUE(plot);
    ASSERT_TRUE(*plot);
    EXPECT_EQ((*plot)->notes,
              (std::vector<std::string>{
                  "2 standard point(s) at concentration 0 are not drawn on the log axis"}));
    EXPECT_EQ((*plot)->png[25], 2); // coloured: RGB

    AssayReport doses;
    CompoundResult failed;
    failed.compound = "x";
    failed.error = "a 4pl fit needs at least 4 distinct concentrations; got 1";
    doses.compounds.push_back(failed);
    auto nothing = render_assay_plot(doses);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

} // namespace
} // namespace tarnwhistle::assay::plot

// Student's t quantile against scipy.stats.t.ppf, the median, the linear solves.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assay/linalg.hpp"
#include "assay/stats.hpp"

namespace tarnwhistle::assay {
namespace {

struct TCase {
    double p, df, expected;
};
// Values from scipy.stats.t.ppf(p, df). Its inversion is good to about 1e-9 (its own t.cdf at
// these points misses p by up to 4e-10), so the agreement asked is 2e-8 relative.
constexpr TCase kTGrid[] = {
    {0.6, 1, 0.32491969623407446},      {0.6, 2, 0.2886751346880066},
    {0.6, 3, 0.27667066230490933},      {0.6, 7, 0.2631668613520166},
    {0.6, 10, 0.26018482949208005},     {0.6, 30, 0.2556053644420514},
    {0.6, 1000, 0.25341451583949864},   {0.6, 2.5, 0.2814595125866358},
    {0.9, 1, 3.0776835372078066},       {0.9, 2, 1.8856180831641507},
    {0.9, 3, 1.637744357215907},        {0.9, 7, 1.4149239276488585},
    {0.9, 10, 1.3721836411102863},      {0.9, 30, 1.3104150225671307},
    {0.9, 1000, 1.2823987214609247},    {0.9, 2.5, 1.730250928807177},
    {0.975, 1, 12.706204736432095},     {0.975, 2, 4.302652729911275},
    {0.975, 3, 3.182446305284263},      {0.975, 7, 2.3646242510102993},
    {0.975, 10, 2.2281388519649385},    {0.975, 30, 2.0422724563012373},
    {0.975, 1000, 1.9623390808264074},  {0.975, 2.5, 3.5746548420118773},
    {0.995, 1, 63.65674116287399},      {0.995, 2, 9.92484320091807},
    {0.995, 3, 5.84090929975643},       {0.995, 7, 3.4994832973505026},
    {0.995, 10, 3.169272667175838},     {0.995, 30, 2.7499956535670305},
    {0.995, 1000, 2.580754698065942},   {0.995, 2.5, 7.16372813402124},
    {0.9999, 1, 3183.0987571537103},    {0.9999, 2, 70.70007107496886},
    {0.9999, 3, 22.203742266780633},    {0.9999, 7, 7.063432838879061},
    {0.9999, 10, 5.693820101511829},    {0.9999, 30, 4.233985956584213},
    {0.9999, 1000, 3.7328516045751114}, {0.9999, 2.5, 34.86796933237202},
    {0.025, 1, -12.706204736432102},    {0.025, 2, -4.3026527299112765},
    {0.025, 3, -3.1824463052842638},    {0.025, 7, -2.3646242510103},
    {0.025, 10, -2.2281388519649385},   {0.025, 30, -2.042272456301238},
    {0.025, 1000, -1.9623390808264078}, {0.025, 2.5, -3.574654842011878},
    {0.3, 1, -0.7265425280172028},      {0.3, 2, -0.6172133998483679},
    {0.3, 3, -0.5843897272635452},      {0.3, 7, -0.5491096579472403},
    {0.3, 10, -0.5415280387550147},     {0.3, 30, -0.5300190028613372},
    {0.3, 1000, -0.5245677073092269},   {0.3, 2.5, -0.5973077372806072},
};

TEST(TQuantile, AgreesWithScipyOverAGrid) {
    for (const TCase& c : kTGrid) {
        auto t = stats::t_quantile(c.p, c.df);
        ASSERT_TRUE(t) << c.p << " " << c.df;
        EXPECT_NEAR(*t, c.expected, 2e-8 * std::max(1.0, std::fabs(c.expected)))
            << "p " << c.p << " df " << c.df;
    }
}

TEST(TQuantile, UndefinedOutsideItsDomain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto [p, df] : {std::pair{0.975, 0.0},
                         {0.975, -1.0},
                         {0.975, inf},
                         {0.975, nan},
                         {0.0, 3.0},
                         {1.0, 3.0},
                         {nan, 3.0}})
        EXPECT_FALSE(stats::t_quantile(p, df)) << p << " " << df;
    EXPECT_EQ(*stats::t_quantile(0.5, 4), 0.0);
}

TEST(Median, MiddleOrMidpointOfASortedCopy) {
    EXPECT_EQ(*stats::median(std::vector<double>{3, 1, 2}), 2);
    EXPECT_EQ(*stats::median(std::vector<double>{4, 1, 3, 2}), 2.5);
    EXPECT_FALSE(stats::median(std::vector<double>{}));
    const double zero = *stats::median(std::vector<double>{-0.0, 0.0});
    EXPECT_EQ(zero, 0.0);
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(*stats::median(std::vector<double>{big, big}), big); // no overflow to ∞
    EXPECT_EQ(*stats::median(std::vector<double>{-5, 3, -1, 10}), 1);
}

TEST(Summary, SampleStatisticsLikeNumpy) {
    // numpy: mean 2.5, std(ddof=1) 1.2909944487358056
    const std::vector<double> v = {1, 2, 3, 4};
    const stats::Summary s = stats::summarize(v);
    EXPECT_DOUBLE_EQ(*s.mean, 2.5);
    EXPECT_NEAR(*s.sd, 1.2909944487358056, 1e-15);
    EXPECT_NEAR(*s.cv_percent, 1.2909944487358056 * 100 / 2.5, 1e-12);
    const stats::Summary one = stats::summarize(std::vector<double>{7});
    EXPECT_EQ(*one.mean, 7);
    EXPECT_FALSE(one.sd);
    EXPECT_FALSE(stats::summarize(std::vector<double>{-1, 1}).cv_percent); // mean 0
}

TEST(Linalg, SolvesWithPartialPivotingAndRefusesSingularSystems) {
    // A zero leading pivot needs the row swap.
    auto x = linalg::solve({0, 2, 1, 1}, {4, 3});
    ASSERT_TRUE(x);
    EXPECT_DOUBLE_EQ((*x)[0], 1);
    EXPECT_DOUBLE_EQ((*x)[1], 2);
    EXPECT_FALSE(linalg::solve({1, 2, 2, 4}, {1, 2}));
    EXPECT_FALSE(linalg::invert({1, 2, 2, 4}, 2));
    EXPECT_FALSE(linalg::solve({1, 2, 3}, {1, 2})); // wrongly sized
    auto inv = linalg::invert({4, 7, 2, 6}, 2);
    ASSERT_TRUE(inv);
    const std::vector<double> expected = {0.6, -0.7, -0.2, 0.4};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR((*inv)[i], expected[i], 1e-15);
}

} // namespace
} // namespace tarnwhistle::assay

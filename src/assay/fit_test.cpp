// Curve fits against scipy.optimize.curve_fit on the same synthetic data (known parameters with a
// deterministic noise), the fit refusals, and the evaluation and inversion of fitted curves.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assay/fit.hpp"

namespace tarnwhistle::assay::fit {
namespace {

const std::vector<double> kX = {0.01, 0.01, 0.03, 0.03, 0.1,  0.1,  0.3,   0.3,   1.0,   1.0,
                                3.0,  3.0,  10.0, 10.0, 30.0, 30.0, 100.0, 100.0, 300.0, 300.0};
// 4PL a 100, b 1.2, c 2.5, d 5 plus 1.5 sin(1.7 i + 0.3).
const std::vector<double> kY4 = {
    100.31749781744817, 101.23816364769469, 98.73686980922936, 98.37247728925813,
    99.13837301611288,  98.92229524526171,  91.76357719515346, 92.54577691175572,
    77.72469034741586,  76.42830957377257,  45.82480242525126, 47.5492798863552,
    21.573860525520157, 19.535797914084835, 8.29577058730946,  10.512083624404413,
    7.171112775954932,  4.923720510482864,  4.562902350451389, 6.692138873907345};
// 5PL a 2, b 0.9, c 8, d 95, g 1.8 plus sin(1.7 i + 0.3).
const std::vector<double> kY5 = {
    2.7024256924405448, 3.316202912604887,  2.5576213897628937, 2.3146930431153985,
    5.886316838709193,  5.7422649914750785, 9.24155162319853,   9.763018100933373,
    24.09583475294732,  23.231580903851786, 44.126695670284846, 45.276347311020814,
    73.87107096440526,  72.51236255678171,  87.36732023497372,  88.84486225970369,
    94.39648650609121,  92.8982249957765,   94.26166262747981,  95.68115364311711};
const std::vector<double> kYLinear = {1.191104041332268,  1.3138594853651364, 1.0900327718183016,
                                      1.0414471024888026, 1.5657938080251754, 1.5369834385783525,
                                      1.884060848005666,  1.9883541435526346};

struct ScipyCase {
    const char* name;
    Model model;
    Weighting weighting;
    const std::vector<double>* y;
    std::size_t n;
    std::vector<double> params; // curve_fit's popt
    std::vector<double> se;     // sqrt(diag(pcov))
};

TEST(FitCurve, AgreesWithScipyCurveFit) {
    const std::vector<ScipyCase> cases = {
        {"4pl",
         Model::FourPl,
         Weighting::None,
         &kY4,
         20,
         {100.11093161234089, 1.2029722511538141, 2.4838732140683795, 5.126110061007298},
         {0.5180967823410392, 0.03700186881848359, 0.06935376486394612, 0.5914643557112056}},
        {"4pl 1/y",
         Model::FourPl,
         Weighting::InverseY,
         &kY4,
         20,
         {100.0871370755429, 1.2020580271908123, 2.4963042263622226, 4.9158912360156535},
         {1.2168887615402528, 0.052441410118247225, 0.12228217347319087, 0.4083828251060824}},
        {"5pl",
         Model::FivePl,
         Weighting::None,
         &kY5,
         20,
         {2.1587925553021066, 0.9100488639685002, 7.513866167990425, 95.13023408963501,
          1.7218564567319459},
         {0.4604740377912958, 0.04760945331998572, 2.608046829799866, 0.5925994206500514,
          0.40149690242279307}},
        {"linear",
         Model::Linear,
         Weighting::None,
         &kYLinear,
         8,
         {2.696923319892566, 1.1547928897076098},
         {0.4288462830562338, 0.06814473949956427}},
        {"linear 1/x2",
         Model::Linear,
         Weighting::InverseX2,
         &kYLinear,
         8,
         {0.6073689325476277, 1.229395065605176},
         {2.6520644747885864, 0.050069686521814045}},
    };
    for (const ScipyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const double> x(kX.data(), c.n), y(c.y->data(), c.n);
        auto fit = fit_curve(c.model, x, y, c.weighting);
        ASSERT_TRUE(fit) << fit.error();
        EXPECT_TRUE(fit->converged);
        ASSERT_EQ(fit->parameters.size(), c.params.size());
        ASSERT_TRUE(fit->covariance);
        const std::size_t p = c.params.size();
        for (std::size_t i = 0; i < p; ++i) {
            EXPECT_NEAR(fit->parameters[i], c.params[i], 1e-6 * std::fabs(c.params[i])) << i;
            const double se = std::sqrt((*fit->covariance)[i * p + i]);
            EXPECT_NEAR(se, c.se[i], 1e-5 * c.se[i]) << i;
        }
        EXPECT_EQ(fit->n, c.n);
        EXPECT_EQ(fit->df, c.n - p);
    }
}

TEST(FitCurve, RefusesPointsItCannotFit) {
    const std::vector<double> x4 = {1, 2, 3, 4}, y4 = {1, 2, 3, 4};
    struct Case {
        Model model;
        Weighting weighting;
        std::vector<double> x, y;
        std::string message;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {Model::Linear, Weighting::None, {1, 2}, {1}, "x and y differ in length"},
        {Model::Linear, Weighting::None, {1, nan}, {1, 2}, "a point is not a finite number"},
        {Model::FourPl,
         Weighting::InverseY,
         {1, 10, 3, 4},
         {1, 0, 3, 4},
         "weighting 1/y cannot weight the point x = 10, y = 0"},
        {Model::Linear,
         Weighting::InverseX,
         {0, 1, 2},
         {5, 1, 2},
         "weighting 1/x cannot weight the point x = 0, y = 5"},
        {Model::FivePl, Weighting::None, x4, y4,
         "a 5pl fit needs at least 5 distinct concentrations; got 4"},
        {Model::FourPl,
         Weighting::None,
         {},
         {},
         "a 4pl fit needs at least 4 distinct concentrations; got 0"},
        {Model::FourPl,
         Weighting::None,
         {0, -1, -2, -3},
         y4,
         "a logistic fit needs positive concentrations"},
    };
    for (const Case& c : cases) {
        auto fit = fit_curve(c.model, c.x, c.y, c.weighting);
        ASSERT_FALSE(fit) << c.message;
        EXPECT_EQ(fit.error(), c.message);
    }
}

TEST(FitCurve, ExactAndDegenerateFits) {
    // Two points fit exactly but leave no degrees of freedom: no covariance.
    auto two = fit_curve(Model::Linear, std::vector<double>{1, 3}, std::vector<double>{2, 6},
                         Weighting::None);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->df, 0u);
    EXPECT_NEAR(two->sse, 0, 1e-24);
    EXPECT_EQ(two->r_squared, 1);
    EXPECT_FALSE(two->covariance);

    // A flat response: a = d, converged, r² 1, nothing back-calculates, no finite step at all.
    auto flat = fit_curve(Model::FourPl, std::vector<double>{1, 2, 4, 8, 16},
                          std::vector<double>{5, 5, 5, 5, 5}, Weighting::None);
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->converged);
    EXPECT_EQ(flat->r_squared, 1);
    EXPECT_EQ(flat->parameters[0], flat->parameters[3]);
    EXPECT_EQ(flat->inverse(5).error(), InverseError::NotComputable);
    for (double v : flat->parameters)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(FitCurve, DecreasingFourPlIsReportedWithPositiveSlope) {
    auto fit = fit_curve(Model::FourPl, kX, kY4, Weighting::None);
    ASSERT_TRUE(fit);
    EXPECT_GT(fit->parameters[1], 0);
    EXPECT_GT(fit->parameters[0], fit->parameters[3]); // a is the low-concentration response
    // Zero dose evaluates at the x → 0 limit a.
    EXPECT_EQ(fit->eval(0), fit->parameters[0]);
    // Back-calculation inverts eval, and responses beyond the asymptotes name their side.
    for (double x : {0.05, 1.0, 2.5, 40.0}) {
        auto back = fit->inverse(fit->eval(x));
        ASSERT_TRUE(back);
        EXPECT_NEAR(*back, x, 1e-9 * x);
    }
    EXPECT_EQ(fit->inverse(1000).error(), InverseError::BelowCurve);
    EXPECT_EQ(fit->inverse(-1000).error(), InverseError::AboveCurve);
}

TEST(FitCurve, FivePlInverseAndLinearInverse) {
    auto fit = fit_curve(Model::FivePl, kX, kY5, Weighting::None);
    ASSERT_TRUE(fit);
    for (double x : {0.2, 3.0, 50.0}) {
        auto back = fit->inverse(fit->eval(x));
        ASSERT_TRUE(back);
        EXPECT_NEAR(*back, x, 1e-8 * x);
    }
    CurveFit line;
    line.model = Model::Linear;
    line.parameters = {2, 1};
    EXPECT_EQ(*line.inverse(-3), -2);
    line.parameters = {0, 1};
    EXPECT_EQ(line.inverse(3).error(), InverseError::NotComputable);
}

TEST(LevenbergMarquardt, ConvergesOnAModelLinearInItsParameter) {
    // The damped steps approach the least-squares constant and the solver reports convergence.
    const ModelFunction model = [](std::span<const double> q, double, std::span<double> g) {
        if (!g.empty()) g[0] = 1;
        return q[0];
    };
    const ParameterCheck check = [](std::span<const double>) { return true; };
    const std::vector<double> x = {0, 1}, y = {1, 1}, w = {1, 1};
    const SolverResult r = levenberg_marquardt(model, check, {0}, x, y, w);
    EXPECT_TRUE(r.converged);
    EXPECT_LT(r.iterations, 2000u);
    EXPECT_NEAR(r.parameters[0], 1, 1e-9);
}

} // namespace
} // namespace tarnwhistle::assay::fit

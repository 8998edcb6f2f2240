// The gating transforms: validation messages, the documented reference points, the option text,
// and the logicle and hyperlog scales against an independent root solve by scipy.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/oracle.hpp"
#include "fcs/transform_options.hpp"
#include "fcs/transforms.hpp"

namespace tarnwhistle::fcs::gating {
namespace {

using transform::apply;
using transform::parse_spec;

transform::PreparedTransform prepared(TransformKind kind, std::initializer_list<double> v) {
    auto p = parse_spec(make_transform(kind, v));
    EXPECT_TRUE(p) << p.error();
    return p ? *p : transform::PreparedTransform{};
}

TEST(Transforms, ValidationNamesTheParameterAtFault) {
    const double inf = INFINITY;
    const std::vector<std::pair<GatingTransform, std::string>> cases = {
        {make_transform(TransformKind::Linear, {100, -100}), "linear: T + A must not be 0"},
        {make_transform(TransformKind::Linear, {inf, 0}), "linear T must be a finite number"},
        {make_transform(TransformKind::Log, {0, 4.5}), "log T must be a positive number, got 0"},
        {make_transform(TransformKind::Logicle, {262144, 3, 4.5, 0}),
         "logicle parameters out of range (need 0 <= W <= M/2, -W <= A <= M - 2W): T=262144 W=3 "
         "M=4.5 A=0"},
        {make_transform(TransformKind::Hyperlog, {262144, 0, 4.5, 0}),
         "hyperlog W must be a positive number, got 0"},
        {make_transform(TransformKind::Arcsinh, {1, 1, -2}), "arcsinh: M + A must be positive"},
        {make_transform(TransformKind::FlowjoBiex, {0, 0, 4.41854, 262144}),
         "flowjo-biex width must be negative, got 0"},
        {make_transform(TransformKind::FlowjoBiex, {0, 5, 4.41854, 262144}),
         "flowjo-biex width must be negative, got 5"},
        {make_transform(TransformKind::FlowjoBiex, {0, -0.5, 4.41854, 262144}),
         "flowjo-biex parameters give no zero point (pos 4.41854, neg 0, width -0.5)"},
        {make_transform(TransformKind::ArcsinhCofactor, {-0.0}),
         "arcsinh-cofactor cofactor must be a positive number, got -0"},
    };
    for (const auto& [t, message] : cases) {
        const auto p = parse_spec(t);
        ASSERT_FALSE(p) << message;
        EXPECT_EQ(p.error(), message);
    }
}

TEST(Transforms, ReferencePointsOfEachKind) {
    const auto logicle = prepared(TransformKind::Logicle, {262144, 0.5, 4.5, 0});
    EXPECT_NEAR(logicle.curve.d, 4.53027, 1e-5);
    EXPECT_DOUBLE_EQ(apply(logicle, 0), 0.5 / 4.5);
    EXPECT_NEAR(apply(logicle, 262144), 1, 1e-12);
    EXPECT_NEAR(apply(logicle, 1000), 0.45434, 1e-5);
    EXPECT_NEAR(apply(logicle, -1000), -0.23212, 1e-5);
    EXPECT_NEAR(apply(logicle, 1000) + apply(logicle, -1000), 2 * (0.5 / 4.5), 1e-12);
    EXPECT_TRUE(std::isnan(apply(logicle, NAN)));

    const auto hyperlog = prepared(TransformKind::Hyperlog, {262144, 0.5, 4.5, 0});
    EXPECT_NEAR(hyperlog.curve.g0, 139.242, 1e-3);
    EXPECT_NEAR(apply(hyperlog, 262144), 1, 1e-12);
    EXPECT_NEAR(apply(hyperlog, 1000), 0.43906, 1e-5);

    const auto arcsinh = prepared(TransformKind::Arcsinh, {262144, 4.5, 0});
    EXPECT_NEAR(apply(arcsinh, 262144), 1, 1e-12);
    EXPECT_EQ(apply(arcsinh, 0), 0);

    const auto log = prepared(TransformKind::Log, {10000, 4});
    EXPECT_TRUE(std::isnan(apply(log, -1)));
    EXPECT_EQ(apply(log, 0), -INFINITY);

    const auto flowjo_log = prepared(TransformKind::FlowjoLog, {1, 4.5});
    EXPECT_EQ(apply(flowjo_log, 0.5), 0);
    EXPECT_EQ(apply(flowjo_log, NAN), 0);

    const auto biex = prepared(TransformKind::FlowjoBiex, {0, -10, 4.41854, 262144});
    ASSERT_TRUE(biex.table);
    EXPECT_NEAR(biex.table->values.front(), -132.287, 1e-3);
    EXPECT_NEAR(biex.table->values.back(), 261622.336, 1e-3);
    EXPECT_EQ(apply(biex, 0), 463);
    EXPECT_EQ(apply(biex, 262144), 4096);
    EXPECT_EQ(apply(biex, -1e6), 0);

    EXPECT_TRUE(std::isnan(apply(prepared(TransformKind::Ratio, {1, 0, 0}), 5)));
}

TEST(Transforms, OptionTextsGiveTheirTransformOrTheirError) {
    struct Case {
        std::string text;
        std::optional<GatingTransform> expected;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"Logicle", make_transform(TransformKind::Logicle, {262144, 0.5, 4.5, 0}), ""},
        {"logicle:W=1, M=4.5", make_transform(TransformKind::Logicle, {262144, 1, 4.5, 0}), ""},
        {"arcsinh-cofactor:150", make_transform(TransformKind::ArcsinhCofactor, {150}), ""},
        {"cofactor:cofactor=150,5", make_transform(TransformKind::ArcsinhCofactor, {150}), ""},
        {"asinh-cofactor", make_transform(TransformKind::ArcsinhCofactor, {5}), ""},
        {"log:t=1000,,m=4", make_transform(TransformKind::Log, {1000, 4}), ""},
        {"hyperlog:a=1,a=2", make_transform(TransformKind::Hyperlog, {262144, 0.5, 4.5, 2}), ""},
        {"biex", make_transform(TransformKind::FlowjoBiex, {0, -10, 4.41854, 262144}), ""},
        {"logicle:w=3", std::nullopt,
         "usage error: logicle parameters out of range (need 0 <= W <= M/2, -W <= A <= M - 2W): "
         "T=262144 W=3 M=4.5 A=0"},
        {"logicle:t=abc", std::nullopt,
         "usage error: transform parameter t needs a number, got 'abc'"},
        {"gauss:abc", std::nullopt, "usage error: transform argument 'abc' is not K=V or a number"},
        {"linear:t=0", std::nullopt, "usage error: linear: T + A must not be 0"},
        {":", std::nullopt,
         "usage error: unknown transform ''; use linear, log, arcsinh, logicle, hyperlog, biex, "
         "flowjo-log or arcsinh-cofactor (parameters as NAME:K=V,…)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = analysis::parse_transform_option(c.text);
        if (c.expected) {
            ASSERT_TRUE(t) << core::error::display_error(t.error());
            EXPECT_EQ(*t, *c.expected);
        } else {
            ASSERT_FALSE(t);
            EXPECT_EQ(core::error::display_error(t.error()), c.error);
        }
    }
}

// scipy finds each scale value y as the root of the transform's data-value function minus x,
// with its own preparation of the constants from T, W, M and A.
constexpr const char* kBrentq = R"PY(
import math, sys
from scipy.optimize import brentq
LN10 = math.log(10)
def logicle(T, W, M, A):
    w = W / (M + A); x2 = A / (M + A); x1 = x2 + w; x0 = x2 + 2 * w; b = (M + A) * LN10
    d = b if w == 0 else brentq(lambda d: 2 * (math.log(d) - math.log(b)) + w * (b + d), 1e-300, b, xtol=1e-300, rtol=9e-16)
    ca = math.exp(x0 * (b + d)); mfa = math.exp(b * x1) - ca * math.exp(-d * x1)
    a = T / ((math.exp(b) - mfa) - ca * math.exp(-d)); c = ca * a; f = -mfa * a
    S = lambda y: a * math.exp(b * y) - c * math.exp(-d * y) + f
    return x1, S
def hyperlog(T, W, M, A):
    w = W / (M + A); x2 = A / (M + A); x1 = x2 + w; x0 = x2 + 2 * w; b = (M + A) * LN10
    ca = math.exp(b * x0) / w; fa = math.exp(b * x1) + ca * x1
    a = T / ((math.exp(b) + ca) - fa); c = ca * a; f = fa * a
    return x1, lambda y: a * math.exp(b * y) + c * y - f
for line in sys.stdin:
    kind, T, W, M, A, x = line.split()
    T, W, M, A, x = map(float, (T, W, M, A, x))
    x1, S = (logicle if kind == "logicle" else hyperlog)(T, W, M, A)
    v = abs(x)
    y = brentq(lambda y: S(y) - v, x1, 2.0, xtol=1e-15, rtol=9e-16) if v > 0 else x1
    print(repr(2 * x1 - y if x < 0 else y))
)PY";

TEST(Transforms, LogicleAndHyperlogAgreeWithAnIndependentRootSolve) {
    const bool scipy = std::system("/usr/bin/python3 -c 'import scipy.optimize' 2>/dev/null") == 0;
    TW_REQUIRE_ORACLE(scipy, "python3-scipy");
    struct Case {
        TransformKind kind;
        std::array<double, 4> twma;
    };
    const std::vector<Case> params = {
        {TransformKind::Logicle, {262144, 0.5, 4.5, 0}},
        {TransformKind::Logicle, {10000, 1, 4, 0.5}},
        {TransformKind::Logicle, {1000, 0, 3, 0}},
        {TransformKind::Hyperlog, {262144, 0.5, 4.5, 0}},
        {TransformKind::Hyperlog, {10000, 1, 4.5, 1}},
    };
    const std::vector<double> xs = {1e-3,    0.5,    3,  47.5, 139.2, 1000,
                                    12345.6, 262144, -5, -800, -20000};
    std::ostringstream input;
    std::vector<double> ours;
    for (const auto& p : params) {
        const auto t = prepared(p.kind, {p.twma[0], p.twma[1], p.twma[2], p.twma[3]});
        for (double x : xs) {
            input << (p.kind == TransformKind::Logicle ? "logicle" : "hyperlog");
            for (double v : p.twma)
                input << ' ' << fmt::format("{}", v);
            input << ' ' << fmt::format("{}", x) << '\n';
            ours.push_back(apply(t, x));
        }
    }
    core::testing::TempDir dir;
    const auto script = dir.write("solve.py", kBrentq);
    const auto in_path = dir.write("in.txt", input.str());
    const auto out_path = dir / "out.txt";
    ASSERT_EQ(
        std::system(
            ("/usr/bin/python3 '" + script + "' < '" + in_path + "' > '" + out_path + "'").c_str()),
        0);
    std::ifstream out(out_path);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        double theirs = 0;
        ASSERT_TRUE(out >> theirs) << "line " << i;
        EXPECT_NEAR(ours[i], theirs, 1e-12 * std::max(1.0, std::abs(theirs))) << "case " << i;
    }
}

} // namespace
} // namespace tarnwhistle::fcs::gating

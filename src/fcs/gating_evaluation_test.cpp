// Gate evaluation over synthetic events placed on and around every gate edge, and the errors a
// gating document that does not fit its data gives.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "fcs/gating_plan.hpp"
#include "fcs/gatingml_reader.hpp"

namespace tarnwhistle::fcs::gating {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string document(const std::string& body) {
    return R"(<?xml version="1.0"?>
<gating:Gating-ML xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
 xmlns:transforms="http://www.isac-net.org/std/Gating-ML/v2.0/transformations"
 xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes">
)" + body + "\n</gating:Gating-ML>\n";
}

std::string dim(const std::string& name, const std::string& attrs = "") {
    return "<gating:dimension " + attrs + "><data-type:fcs-dimension data-type:name=\"" + name +
           "\"/></gating:dimension>";
}

const ParameterNames kNames{{"X", "Y"}, {std::nullopt, std::nullopt}};

std::string memberships(const std::string& body, const std::vector<double>& xs,
                        const std::vector<double>& ys, const std::string& gate) {
    auto doc = gatingml::parse_document(document(body));
    EXPECT_TRUE(doc) << core::error::display_error(doc.error());
    if (!doc) return {};
    auto plan = evaluate::evaluate_gates(*doc, kNames, nullptr);
    EXPECT_TRUE(plan) << core::error::display_error(plan.error());
    if (!plan) return {};
    std::vector<std::span<const double>> cols{xs, ys};
    auto members = evaluate::run_plan(*plan, cols);
    EXPECT_TRUE(members);
    const auto i = find_population(doc->populations, gate);
    EXPECT_TRUE(i) << gate;
    std::string out;
    for (auto f : (*members)[*i])
        out += f ? '1' : '0';
    return out;
}

TEST(GateEvaluation, EventsOnEveryEdgeFollowTheMembershipRules) {
    const std::string rect = "<gating:RectangleGate gating:id=\"R\">" +
                             dim("X", "gating:min=\"10\" gating:max=\"20\"") +
                             dim("Y", "gating:max=\"5\"") + "</gating:RectangleGate>";
    const std::string square =
        "<gating:PolygonGate gating:id=\"P\">" + dim("X") + dim("Y") +
        R"(<gating:vertex><gating:coordinate data-type:value="0"/><gating:coordinate data-type:value="0"/></gating:vertex>
           <gating:vertex><gating:coordinate data-type:value="10"/><gating:coordinate data-type:value="0"/></gating:vertex>
           <gating:vertex><gating:coordinate data-type:value="10"/><gating:coordinate data-type:value="10"/></gating:vertex>
           <gating:vertex><gating:coordinate data-type:value="0"/><gating:coordinate data-type:value="10"/></gating:vertex>
           </gating:PolygonGate>)";
    const std::string same_point =
        "<gating:PolygonGate gating:id=\"Dot\">" + dim("X") + dim("Y") +
        R"(<gating:vertex><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="1"/></gating:vertex>
           <gating:vertex><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="1"/></gating:vertex>
           <gating:vertex><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="1"/></gating:vertex>
           </gating:PolygonGate>)";
    const std::string circle =
        "<gating:EllipsoidGate gating:id=\"E\">" + dim("X") + dim("Y") +
        R"(<gating:mean><gating:coordinate data-type:value="0"/><gating:coordinate data-type:value="0"/></gating:mean>
           <gating:covarianceMatrix><gating:row><gating:entry data-type:value="1"/><gating:entry data-type:value="0"/></gating:row>
           <gating:row><gating:entry data-type:value="0"/><gating:entry data-type:value="1"/></gating:row></gating:covarianceMatrix>
           <gating:distanceSquare data-type:value="1"/></gating:EllipsoidGate>)";
    const std::string child = "<gating:RectangleGate gating:id=\"C\" gating:parent_id=\"P\">" +
                              dim("X", "gating:min=\"5\"") + "</gating:RectangleGate>";
    const std::string outside_child =
        R"(<gating:BooleanGate gating:id="N" gating:parent_id="P"><gating:not><gating:gateReference gating:ref="C"/></gating:not></gating:BooleanGate>)";
    const std::string either =
        R"(<gating:BooleanGate gating:id="O"><gating:or><gating:gateReference gating:ref="R"/><gating:gateReference gating:ref="E" gating:use-as-complement=" true "/></gating:or></gating:BooleanGate>)";
    const std::string body = rect + square + same_point + circle + child + outside_child + either;

    struct Case {
        std::string gate;
        std::vector<double> xs, ys;
        std::string expected;
    };
    const double below20 = std::nextafter(20.0, 0.0);
    const std::vector<Case> cases = {
        // Lower bounds inclusive, upper exclusive, a one-sided bound open to -inf, NaN fails.
        {"R", {10, below20, 20, 15, 15, kNaN, 9.999}, {-1e300, 4.9, 0, 5, kNaN, 0, 0}, "1100000"},
        // Lower and left edges in, upper and right edges out, corners by the same rule.
        {"P", {5, 5, 0, 10, 5, 0, 10, kNaN, 15}, {5, 0, 5, 5, 10, 0, 10, 5, 5}, "111001000"},
        {"Dot", {1, 0.5}, {1, 1}, "00"},
        {"E", {1, 1.0001, 0, 0.5, kNaN}, {0, 0, -1, 0.5, 0}, "10110"},
        // A child needs its parent; `not` inside a parent keeps the parent's other events.
        {"C", {5, 9, 4, 11}, {5, 5, 5, 5}, "1100"},
        {"N", {5, 9, 4, 11}, {5, 5, 5, 5}, "0010"},
        // An operand used as complement: outside the unit circle, or inside the rectangle.
        {"O", {0, 2, 15}, {0, 0, -3}, "011"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate);
        EXPECT_EQ(memberships(body, c.xs, c.ys, c.gate), c.expected);
    }
}

TEST(GateEvaluation, DocumentsThatDoNotFitFailNamingTheGate) {
    const std::string poly_vertices =
        R"(<gating:vertex><gating:coordinate data-type:value="0"/><gating:coordinate data-type:value="0"/></gating:vertex>
           <gating:vertex><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="0"/></gating:vertex>)";
    const std::string singular =
        R"(<gating:mean><gating:coordinate data-type:value="0"/><gating:coordinate data-type:value="0"/></gating:mean>
           <gating:covarianceMatrix><gating:row><gating:entry data-type:value="1"/><gating:entry data-type:value="2"/></gating:row>
           <gating:row><gating:entry data-type:value="2"/><gating:entry data-type:value="4"/></gating:row></gating:covarianceMatrix>
           <gating:distanceSquare data-type:value="1"/>)";
    struct Case {
        std::string body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"<gating:RectangleGate gating:id=\"R\">" + dim("Q", "gating:min=\"1\"") +
             "</gating:RectangleGate>",
         "usage error: gate /R uses parameter 'Q', which this file does not have (parameters: X, "
         "Y)"},
        {"<gating:RectangleGate gating:id=\"A\" gating:parent_id=\"B\">" + dim("X") +
             "</gating:RectangleGate><gating:RectangleGate gating:id=\"B\" "
             "gating:parent_id=\"A\">" +
             dim("X") + "</gating:RectangleGate>",
         "gating-ml: corrupt file: cyclic gate dependency through /A"},
        {"<gating:RectangleGate gating:id=\"S\" gating:parent_id=\"S\">" + dim("X") +
             "</gating:RectangleGate>",
         "gating-ml: corrupt file: cyclic gate dependency through /S"},
        {"<gating:RectangleGate gating:id=\"A\" gating:parent_id=\"Z\">" + dim("X") +
             "</gating:RectangleGate>",
         "gating-ml: corrupt file: gate A has unknown parent Z"},
        {"<gating:PolygonGate gating:id=\"P2\">" + dim("X") + dim("Y") + poly_vertices +
             "</gating:PolygonGate>",
         "gating-ml: corrupt file: line 5: polygon gate P2 needs 2 dimensions and at least 3 "
         "vertices"},
        {"<gating:EllipsoidGate gating:id=\"E\">" + dim("X") + dim("Y") + singular +
             "</gating:EllipsoidGate>",
         "flowjo-wsp: corrupt file: ellipsoid gate /E: covariance matrix is singular"},
        {"<transforms:transformation transforms:id=\"L\"><transforms:logicle "
         "transforms:T=\"262144\" "
         "transforms:W=\"3\" transforms:M=\"4.5\" transforms:A=\"0\"/></transforms:transformation>"
         "<gating:RectangleGate gating:id=\"T\">" +
             dim("X", "gating:transformation-ref=\"L\" gating:min=\"0.2\"") +
             "</gating:RectangleGate>",
         "flowjo-wsp: unsupported feature: logicle parameters out of range (need 0 <= W <= M/2, -W "
         "<= A "
         "<= M - 2W): T=262144 W=3 M=4.5 A=0"},
        {"<gating:RectangleGate gating:id=\"U\">" + dim("X", "gating:compensation-ref=\"M\"") +
             "</gating:RectangleGate>",
         "gating-ml: corrupt file: gate U uses unknown compensation M"},
        {"<gating:RectangleGate gating:id=\"D\">" + dim("X") +
             "</gating:RectangleGate><gating:RectangleGate gating:id=\"D\">" + dim("Y") +
             "</gating:RectangleGate>",
         "gating-ml: corrupt file: gate id D is used twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto doc = gatingml::parse_document(document(c.body));
        core::Result<GatePlan> plan = doc ? evaluate::evaluate_gates(*doc, kNames, nullptr)
                                          : core::Result<GatePlan>(tl::unexpected(doc.error()));
        ASSERT_FALSE(plan);
        EXPECT_EQ(core::error::display_error(plan.error()), c.message);
    }
}

TEST(GateEvaluation, RunRefusesTheWrongColumnCount) {
    auto doc = gatingml::parse_document(
        document("<gating:RectangleGate gating:id=\"R\">" + dim("X") + "</gating:RectangleGate>"));
    ASSERT_TRUE(doc);
    auto plan = evaluate::evaluate_gates(*doc, kNames, nullptr);
    ASSERT_TRUE(plan);
    const std::vector<double> x{1};
    std::vector<std::span<const double>> one{x};
    auto run = evaluate::run_plan(*plan, one);
    ASSERT_FALSE(run);
    EXPECT_EQ(core::error::display_error(run.error()), "usage error: expected 2 columns, got 1");
}

} // namespace
} // namespace tarnwhistle::fcs::gating

// The well-table stage: refusals, series, wells filter, role map, groups, warnings and the head.

#include <gtest/gtest.h>

#include <cmath>

#include "assay/data.hpp"
#include "assay/layout.hpp"
#include "core/error.hpp"

namespace tarnwhistle::assay {
namespace {

using request::Analysis;
using request::AssayRequest;

AssayPlate endpoint_plate(std::uint32_t columns) {
    AssayPlate p;
    p.format = "plate";
    p.reads = {AssayRead{1, "Abs 450", "absorbance", "OD", false}};
    for (std::uint32_t c = 0; c < columns; ++c) {
        AssayValue v;
        v.row = 1;
        v.col = c;
        v.value = c;
        p.values.push_back(v);
    }
    return p;
}

struct Captured {
    WellSeries series;
    std::vector<AssayWell> wells;
    bool kinetic = false;
};

core::Result<AssayReport> run(const AssayPlate& plate, const AssayRequest& request,
                              std::optional<PlateLayout> layout = std::nullopt,
                              Captured* captured = nullptr) {
    return data::analyse_plate(plate, request, std::move(layout),
                               [&](data::AnalysisInput& in) -> core::Result<void> {
                                   if (captured) {
                                       captured->series = in.series;
                                       captured->wells = in.wells;
                                       captured->kinetic = in.kinetic;
                                   }
                                   return {};
                               });
}

std::string refusal(const AssayPlate& plate, const AssayRequest& request) {
    auto r = run(plate, request);
    return r ? "accepted" : core::error::display_error(r.error());
}

TEST(WellTable, RequestRefusals) {
    const AssayPlate plate = endpoint_plate(12);
    const struct {
        void (*set)(AssayRequest&);
        const char* message;
    } cases[] = {
        {[](AssayRequest& r) { r.confidence = 1; },
         "usage error: confidence must be between 0 and 1 (e.g. 0.95)"},
        {[](AssayRequest& r) { r.confidence = std::nan(""); },
         "usage error: confidence must be between 0 and 1 (e.g. 0.95)"},
        {[](AssayRequest& r) { r.window = 1; }, "usage error: window must be at least 2 points"},
        {[](AssayRequest& r) { r.window = 2; }, "accepted"},
        {[](AssayRequest& r) { r.wells = "A1:A3"; },
         "usage error: none of the wells `A1:A3` has values in this read"},
        {[](AssayRequest& r) { r.wells = ""; }, "usage error: wells: no wells in ``"},
        {[](AssayRequest& r) {
             r.roles = {{" . ", "blank"}};
         },
         "usage error: role map: an empty name (` . =blank`)"},
        {[](AssayRequest& r) {
             r.roles = {{"a", "bad"}, {"b", "worse"}};
         },
         "usage error: role map `a=bad`: `bad` is not a role (use blank, standard, sample, "
         "positive, negative, control or empty)"},
        {[](AssayRequest& r) { r.analysis = Analysis::Kinetics; },
         "usage error: read 1 (`Abs 450`) has one value per well, not a time course; `kinetics` "
         "needs a kinetic read"},
        {[](AssayRequest& r) { r.analysis = Analysis::Growth; },
         "usage error: read 1 (`Abs 450`) has one value per well, not a time course; `growth` "
         "needs a kinetic read"},
    };
    for (const auto& c : cases) {
        AssayRequest r;
        c.set(r);
        EXPECT_EQ(refusal(plate, r), c.message);
    }
}

TEST(WellTable, SeriesAndKineticReads) {
    AssayPlate p;
    p.format = "plate";
    p.reads = {AssayRead{1, "kin", std::nullopt, std::nullopt, false},
               AssayRead{2, "rate", std::nullopt, std::nullopt, true}};
    const double times[] = {30, 0, 15, std::nan("")};
    for (double t : times) {
        AssayValue v;
        v.time_s = std::isnan(t) ? std::nullopt : std::optional<double>(t);
        v.value = t;
        p.values.push_back(v);
    }
    AssayValue lone; // a second well with a single point
    lone.col = 1;
    lone.time_s = 0;
    p.values.push_back(lone);

    AssayRequest r;
    EXPECT_EQ(refusal(p, r),
              "usage error: read 1 is kinetic (4 time points per well): choose how each well's "
              "time course becomes one value with --reduce (max-slope, mean-slope, last, max, "
              "mean, min, first, auc), or run `analyze kinetics`; or analyse a read the vendor "
              "software calculated with --read (2 `rate`)");
    p.reads.pop_back();
    EXPECT_TRUE(refusal(p, r).ends_with("or run `analyze kinetics`"));

    r.reduce = request::Reduce::Max;
    Captured got;
    auto report = run(p, r, std::nullopt, &got);
    ASSERT_TRUE(report);
    const auto& a1 = got.series.at({0, 0});
    ASSERT_EQ(a1.size(), 4u);
    EXPECT_EQ(a1[0].time_s, 0);
    EXPECT_EQ(a1[1].time_s, 15);
    EXPECT_EQ(a1[2].time_s, 30);
    EXPECT_TRUE(std::isnan(a1[3].time_s));
    EXPECT_TRUE(report->read.kinetic);
    EXPECT_EQ(report->read.time_points, 4u);

    // Restricted to the well with one point, the read stays kinetic and counts that well only.
    r.wells = "A2,A2";
    auto restricted = run(p, r);
    ASSERT_TRUE(restricted);
    EXPECT_TRUE(restricted->read.kinetic);
    EXPECT_EQ(restricted->read.time_points, 1u);
    EXPECT_EQ(restricted->read.wells_measured, 1u);

    // One untimed extra value in a well does not make an endpoint read kinetic.
    AssayPlate e = endpoint_plate(2);
    e.values.push_back(e.values[0]);
    auto endpoint = run(e, AssayRequest{});
    ASSERT_TRUE(endpoint);
    EXPECT_FALSE(endpoint->read.kinetic);
    EXPECT_EQ(endpoint->read.time_points, std::nullopt);
}

TEST(WellTable, LayoutsRolesAndHead) {
    AssayPlate p = endpoint_plate(8);
    PlateLayout embedded;
    embedded.sources = {"embedded:Sample"};
    for (std::uint32_t c = 0; c < 8; ++c)
        layout::well_entry(embedded, 1, c).sample = "DMSO " + std::to_string(c + 1);
    p.embedded_layout = embedded;
    p.name = "Plate 1";

    AssayRequest r;
    r.roles = {{"DMSO", "negative"}, {"STAU", "positive"}};
    PlateLayout entry;
    entry.sources = {"--blank-wells"};
    layout::well_entry(entry, 1, 7).role = Role::Blank;
    auto report = run(p, r, entry);
    ASSERT_TRUE(report) << core::error::display_error(report.error());
    EXPECT_EQ(report->format, "plate");
    EXPECT_EQ(report->plate, "Plate 1");
    EXPECT_EQ(report->read.label, "Abs 450");
    EXPECT_EQ(report->read.mode, "absorbance");
    EXPECT_EQ(report->layout.sources,
              (std::vector<std::string>{"embedded:Sample", "--blank-wells"}));
    EXPECT_EQ(report->layout.wells_assigned, 8u);
    // The role map works on the merged layout: it names the flagged blank well too.
    EXPECT_EQ(report->layout.roles, (std::map<std::string, std::uint64_t>{{"negative", 8}}));
    EXPECT_EQ(report->notes,
              std::vector<std::string>{"role map: 8 well(s) named `dmso` are negative"});
    EXPECT_EQ(report->warnings,
              std::vector<std::string>{"role map: no well of the layout is named `stau`"});
    EXPECT_EQ(report->outliers.rule, "grubbs");

    // Without the embedded layout only the entry layout's sources remain.
    r.embedded_layout = false;
    auto plain = run(p, r, entry);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->layout.sources, std::vector<std::string>{"--blank-wells"});
    EXPECT_EQ(plain->layout.roles.at("unassigned"), 7u);
}

TEST(WellTable, RoleWarnings) {
    AssayPlate p = endpoint_plate(8);
    PlateLayout l;
    for (std::uint32_t c = 0; c < 8; ++c) {
        WellLayout& w = layout::well_entry(l, 1, c);
        w.role = Role::Sample;
        w.role_text = c < 7 ? "Inhibitor" : "Test cpd";
    }
    PlateLayout controls;
    for (std::uint32_t c = 0; c < 3; ++c) {
        WellLayout& w = layout::well_entry(controls, 0, c);
        w.role = Role::Control;
        w.sample = "DMSO " + std::to_string(c + 1);
    }
    layout::well_entry(controls, 0, 3).role = Role::Control;
    for (std::uint32_t c = 0; c < 4; ++c) {
        AssayValue v;
        v.col = c;
        p.values.push_back(v);
    }
    layout::merge_layout(l, std::move(controls));
    auto report = run(p, AssayRequest{}, l);
    ASSERT_TRUE(report);
    const std::vector<std::string> expected = {
        "layout role `Inhibitor` is not a role name (7 well(s): B1, B2, B3, B4, B5, B6, …); read "
        "as sample. Name its role with --role Inhibitor=ROLE (ROLE: blank, standard, sample, "
        "positive, negative, control, empty)",
        "layout role `Test cpd` is not a role name (1 well(s): B8); read as sample. Name its role "
        "with --role 'Test cpd=ROLE' (ROLE: blank, standard, sample, positive, negative, control, "
        "empty)",
        "`DMSO ` wells (3: A1, A2, A3) are controls of unspecified sign: left out of "
        "normalisation and Z′. If they are the no-effect (vehicle) or full-effect control, say so "
        "with --role 'DMSO =negative' or --role 'DMSO =positive'",
        "`control` wells (1: A4) are controls of unspecified sign: left out of normalisation and "
        "Z′. If they are the no-effect (vehicle) or full-effect control, say so with --role "
        "control=negative or --role control=positive",
    };
    EXPECT_EQ(report->warnings, expected);

    // Wells the role map set are never warned about.
    AssayRequest mapped;
    mapped.roles = {
        {"Inhibitor", "sample"}, {"Test cpd", "sample"}, {"DMSO", "negative"}, {"x", "control"}};
    auto quiet = run(p, mapped, l);
    ASSERT_TRUE(quiet);
    ASSERT_EQ(quiet->warnings.size(), 2u);
    EXPECT_TRUE(quiet->warnings[0].starts_with("`control` wells (1: A4)"));
    EXPECT_EQ(quiet->warnings[1], "role map: no well of the layout is named `x`");
}

TEST(WellTable, ReplicateGroups) {
    const auto well = [](std::string name, std::optional<Role> role, auto&& fill) {
        AssayWell w;
        w.name = std::move(name);
        w.role = role;
        fill(w.layout);
        return w;
    };
    std::vector<AssayWell> wells = {
        well("A1", Role::Sample, [](WellLayout& l) { l.sample = "X", l.concentration = 10; }),
        well("A2", Role::Sample, [](WellLayout& l) { l.sample = "X", l.concentration = 20; }),
        well("A3", Role::Sample, [](WellLayout& l) { l.sample = "X"; }),
        well("A4", Role::Sample, [](WellLayout& l) { l.sample = "Y", l.concentration = 10; }),
        well("A5", Role::Standard, [](WellLayout& l) { l.concentration = 100; }),
        well("A6", Role::Standard, [](WellLayout& l) { l.concentration = 100.0 / 3; }),
        well("A7", Role::Blank, [](WellLayout&) {}),
        well("A8", Role::Sample, [](WellLayout&) {}),
        well("A9", Role::Sample,
             [](WellLayout& l) { l.compound = "Cpd", l.concentration = 0.0000123456789; }),
        well("A10", Role::Negative, [](WellLayout& l) { l.concentration = 0.5; }),
        well("A11", Role::Sample, [](WellLayout& l) { l.compound = "Cpd"; }),
        well("A12", Role::Sample, [](WellLayout& l) { l.group = "G", l.sample = "X"; }),
    };
    data::assign_groups(wells);
    const char* expected[] = {"X @ 10",
                              "X @ 20",
                              "X",
                              "Y",
                              "standard 100",
                              "standard 3.333333e1",
                              "blank",
                              "A8",
                              "Cpd @ 1.234568e-5",
                              "negative @ 0.5",
                              "A11",
                              "G"};
    for (std::size_t i = 0; i < wells.size(); ++i)
        EXPECT_EQ(wells[i].group, expected[i]) << wells[i].name;
}

} // namespace
} // namespace tarnwhistle::assay

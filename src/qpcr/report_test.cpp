// The qPCR report on documents built here: filters, counts and notes, our own Cq against the
// vendor's, ΔΔCq, and standard curves.

#include <cmath>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "qpcr/report.hpp"

namespace tarnwhistle::qpcr::report {
namespace {

std::vector<double> logistic(int cycles, double midpoint, double base = 100) {
    std::vector<double> f;
    for (int c = 1; c <= cycles; ++c)
        f.push_back(base + 0.3 * std::sin(c * 1.7) + 5000 / (1 + std::exp(-(c - midpoint) / 1.5)));
    return f;
}

Amplification amplification(int cycles, double midpoint) {
    Amplification a;
    for (int c = 1; c <= cycles; ++c)
        a.cycles.push_back(c);
    a.fluorescence = logistic(cycles, midpoint);
    return a;
}

// A curve whose second derivative is a Gaussian centred on `peak`: the twice-integrated normal
// density, so the second-derivative maximum lies exactly at the peak.
Amplification integrated_gaussian(int cycles, double peak, double sigma = 2.0) {
    Amplification a;
    for (int c = 1; c <= cycles; ++c) {
        const double z = (c - peak) / sigma;
        const double cdf = 0.5 * std::erfc(-z / std::sqrt(2.0));
        const double pdf = std::exp(-z * z / 2) / std::sqrt(2 * M_PI);
        a.cycles.push_back(c);
        a.fluorescence.push_back(100 + 0.2 * std::sin(c * 1.7) + 500 * (c - peak) * cdf +
                                 500 * sigma * pdf);
    }
    return a;
}

ReactionData entry(std::string target, std::optional<double> cq, bool undetermined = false) {
    ReactionData d;
    d.target = std::move(target);
    d.cq = cq;
    d.undetermined = undetermined;
    return d;
}

Reaction well(std::uint32_t row, std::uint32_t column, std::optional<std::string> sample,
              std::vector<ReactionData> data) {
    Reaction r;
    r.row = row;
    r.column = column;
    r.well_index = row * 12 + column;
    r.sample = std::move(sample);
    r.data = std::move(data);
    return r;
}

// Two samples, a target of interest and a reference, on a 96-well plate.
QpcrDocument plate() {
    QpcrDocument d;
    d.targets = {{.name = "GOI", .efficiency = 2.0},
                 {.name = "REF", .kind = "reference", .efficiency = 2.0}};
    d.samples = {{.name = "ctrl"}, {.name = "treated"}};
    qpcr::Run run;
    run.name = "Run 1";
    run.plate_rows = 8;
    run.plate_columns = 12;
    run.reactions = {
        well(0, 0, "ctrl", {entry("GOI", 20.0), entry("REF", 18.0)}),
        well(0, 1, "ctrl", {entry("GOI", 22.0), entry("REF", 18.0)}),
        well(1, 0, "treated", {entry("GOI", 19.0), entry("REF", 18.5)}),
        well(1, 1, "treated", {entry("GOI", std::nullopt, true), entry("REF", 18.5)}),
        well(2, 0, std::nullopt, {}),
    };
    d.runs.push_back(std::move(run));
    return d;
}

std::string usage_text(const core::Result<QpcrReport>& r) {
    return r ? std::string() : core::error::display_error(r.error());
}

TEST(QpcrReport, FiltersCountsAndTruncation) {
    const QpcrDocument d = plate();
    struct Case {
        QpcrReportRequest request;
        std::uint64_t records;
    };
    const Case cases[] = {
        {{}, 9},                     // 8 data and one empty well
        {{.well = "a1 "}, 2},        // trimmed, letter case folded
        {{.target = "goi"}, 4},      // the empty well drops out
        {{.sample = "TREATED"}, 4},  // wells without a sample are skipped
        {{.run = "no such run"}, 0}, // a run filter alone: an empty report
    };
    for (const auto& k : cases) {
        const auto r = build_report("p", "rdml", d, k.request);
        ASSERT_TRUE(r) << usage_text(r);
        EXPECT_EQ(r->record_count, k.records);
    }
    const auto all = build_report("p", "rdml", d, {});
    EXPECT_EQ(all->cq_counts.determined, 7u);
    EXPECT_EQ(all->cq_counts.undetermined, 1u);
    EXPECT_EQ(all->cq_counts.no_result, 1u);
    EXPECT_EQ(all->records.back().cq_status, "no result");
    ASSERT_EQ(all->targets.size(), 2u);
    EXPECT_EQ(all->targets[0].target, "GOI");
    EXPECT_EQ(all->targets[0].averaged, 3u);
    EXPECT_DOUBLE_EQ(*all->targets[0].cq_mean, 61.0 / 3);
    EXPECT_EQ(all->reference_targets, std::vector<std::string>{"REF"});
    EXPECT_NE(all->notes.back().find("1 well x target results are undetermined"),
              std::string::npos);

    QpcrReportRequest counted;
    counted.undetermined_cq = 40;
    const auto at40 = build_report("p", "rdml", d, counted);
    EXPECT_EQ(at40->targets[0].averaged, 4u);
    EXPECT_EQ(at40->notes.back(), "1 undetermined results are counted at Cq 40 in targets[] means "
                                  "and ΔΔCq (undetermined_cq)");

    QpcrReportRequest none;
    none.max_records = 0;
    const auto cut = build_report("p", "rdml", d, none);
    EXPECT_TRUE(cut->truncated);
    EXPECT_TRUE(cut->records.empty());
    EXPECT_EQ(cut->cq_counts.records, 9u);

    QpcrReportRequest missing;
    missing.well = "H12";
    EXPECT_EQ(usage_text(build_report("p", "rdml", d, missing)),
              "usage error: no well × target matches the filters; targets: GOI, REF; samples: "
              "ctrl, treated; wells include A1, A2, B1, B2, C1");
}

TEST(QpcrReport, ExcludedWellsAndProgramFacts) {
    QpcrDocument d = plate();
    d.runs[0].reactions[0].excluded = true;
    Program p;
    Stage hold{.name = "hold",
               .steps = {Step{.kind = "temperature", .temperature_c = 95.0}},
               .repeats = 1};
    Stage cycling{
        .name = "cycling",
        .steps = {Step{.kind = "temperature", .temperature_c = 95.0},
                  Step{.kind = "temperature", .temperature_c = 60.0, .measure = "real time"},
                  Step{.kind = "temperature", .temperature_c = 72.0, .measure = "real time"}},
        .repeats = 40};
    p.stages = {hold, cycling};
    d.programs.push_back(p);
    const auto r = build_report("p", "rdml", d, {});
    EXPECT_EQ(r->records[0].excluded, "omitted");
    EXPECT_EQ(r->cq_counts.excluded, 2u);
    EXPECT_EQ(r->targets[0].averaged, 2u); // the excluded well is counted, not averaged
    EXPECT_EQ(r->cycles, 40u);
    EXPECT_EQ(r->acquisition_temperature_c, 60.0);
    EXPECT_EQ(r->notes.front(), "fluorescence is read at 2 steps of each cycle (60, 72 °C); "
                                "acquisition_temperature_c is the first");
}

TEST(RelativeQuantities, DeltaDeltaCqWithControlAndEfficiency) {
    const QpcrDocument d = plate();
    std::vector<std::string> notes;
    const auto rows = relative_quantities(d, {" ref"}, std::string("CTRL"), std::nullopt, notes);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    const auto& ctrl = (*rows)[0];
    EXPECT_EQ(ctrl.sample, "ctrl");
    EXPECT_DOUBLE_EQ(ctrl.cq_mean, 21.0);
    EXPECT_DOUBLE_EQ(*ctrl.cq_sd, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(ctrl.reference_cq_mean, 18.0);
    EXPECT_DOUBLE_EQ(ctrl.delta_cq, 3.0);
    EXPECT_DOUBLE_EQ(*ctrl.delta_cq_sd, std::sqrt(2.0));
    EXPECT_EQ(*ctrl.delta_delta_cq, 0.0);
    EXPECT_EQ(*ctrl.rq, 1.0);
    EXPECT_DOUBLE_EQ(*ctrl.efficiency_corrected_rq, 1.0);
    const auto& treated = (*rows)[1];
    EXPECT_EQ(treated.replicates, 1u);
    EXPECT_EQ(treated.undetermined, 1u);
    EXPECT_DOUBLE_EQ(*treated.delta_delta_cq, (19.0 - 18.5) - 3.0);
    EXPECT_DOUBLE_EQ(*treated.rq, std::exp2(2.5));
    EXPECT_DOUBLE_EQ(*treated.efficiency_corrected_rq, std::exp2(2.5));

    struct Refusal {
        std::vector<std::string> references;
        std::optional<std::string> control;
        std::string message;
    };
    const Refusal refusals[] = {
        {{},
         std::nullopt,
         "usage error: ΔΔCq needs a reference target (endogenous control): pass "
         "--reference-target TARGET (MCP: reference_targets); this file's targets: GOI, REF"},
        {{"ACTB"},
         std::nullopt,
         "usage error: reference target ACTB is not in this file; targets: GOI, REF"},
        {{"REF"},
         std::string("liver"),
         "usage error: control sample liver has no usable Cq; samples: ctrl, treated"},
    };
    for (const auto& k : refusals) {
        const auto r = relative_quantities(d, k.references, k.control, std::nullopt, notes);
        ASSERT_FALSE(r);
        EXPECT_EQ(core::error::display_error(r.error()), k.message);
    }
}

TEST(StandardCurves, LevelsSlopeAndEfficiency) {
    QpcrDocument d;
    qpcr::Run run;
    const double quantities[] = {10, 10.0000000001, 100, 1000};
    std::uint32_t column = 0;
    for (const double q : quantities) {
        ReactionData s = entry("T", 30 - 3.321928 * std::log10(q));
        s.task = "standard";
        s.quantity = q;
        run.reactions.push_back(well(0, column++, "std", {s}));
    }
    d.runs.push_back(run);
    QpcrReportRequest request;
    request.standard_curve = true;
    const auto r = build_report("p", "rdml", d, request);
    ASSERT_EQ(r->standard_curves.size(), 1u);
    const auto& c = r->standard_curves[0];
    EXPECT_EQ(c.points, 4u);
    EXPECT_EQ(c.levels, 3u);
    EXPECT_NEAR(c.slope, -3.321928, 1e-9);
    EXPECT_NEAR(c.efficiency_percent, 100.0, 1e-3);

    d.runs[0].reactions.resize(2);
    const auto single = build_report("p", "rdml", d, request);
    EXPECT_TRUE(single->standard_curves.empty());
    EXPECT_EQ(single->notes.back(), "target T: standards at a single quantity; no curve");
}

TEST(ComputedCq, MethodsAgreeWithTheCurvesAndCountTheComparison) {
    QpcrDocument d;
    qpcr::Run run;
    ReactionData rising = entry("T", 24.0);
    rising.amplification = integrated_gaussian(40, 24.0);
    ReactionData between = entry("T", 21.0);
    between.amplification = integrated_gaussian(40, 21.4);
    ReactionData flat = entry("T", std::nullopt, true);
    flat.amplification = amplification(40, 400); // never rises
    ReactionData no_call = entry("T", std::nullopt);
    no_call.amplification = amplification(40, 25);
    ReactionData short_run = entry("T", 10.0);
    short_run.amplification = amplification(17, 10);
    run.reactions = {well(0, 0, "a", {rising}), well(0, 1, "b", {flat}), well(0, 2, "c", {no_call}),
                     well(0, 3, "d", {short_run}), well(0, 4, "e", {between})};
    d.runs.push_back(run);

    QpcrReportRequest sd;
    sd.compute_cq = true;
    sd.cq_method = CqMethod::SecondDerivative;
    const auto r = build_report("p", "rdml", d, sd);
    ASSERT_TRUE(r) << usage_text(r);
    const auto& cmp = *r->cq_comparison;
    EXPECT_EQ(cmp.curves, 3u); // no vendor call and no computed Cq are not compared
    EXPECT_EQ(cmp.both_cq, 2u);
    EXPECT_EQ(cmp.both_undetermined, 1u);
    EXPECT_NEAR(*r->records[0].computed_cq, 24.0, 1e-3);
    EXPECT_NEAR(*r->records[4].computed_cq, 21.4, 0.05);
    EXPECT_NEAR(*cmp.median_abs_difference, (*cmp.mean_abs_difference), 1e-12);
    EXPECT_NEAR(*cmp.max_abs_difference, 0.4, 0.05);
    EXPECT_FALSE(r->records[3].computed_cq_status); // 17 cycles: no computed Cq

    sd.threshold = 50;
    EXPECT_EQ(usage_text(build_report("p", "rdml", d, sd)),
              "usage error: the second-derivative Cq method takes no threshold or baseline "
              "window: leave them out, or use the threshold or stored-threshold method");

    // Stored-threshold needs a threshold in force: none in the file, none given.
    QpcrReportRequest stored;
    stored.compute_cq = true;
    stored.cq_method = CqMethod::StoredThreshold;
    const auto none = build_report("p", "rdml", d, stored);
    EXPECT_EQ(none->cq_comparison->curves, 0u);
    EXPECT_EQ(none->notes.front(), "5 curves have no computed Cq or call: the file records no "
                                   "threshold in force or no baseline for them");
    // With a given threshold and a stored background line the cubic lands on the logistic.
    d.runs[0].reactions[2].data[0].background_fluorescence = 100;
    stored.threshold = 50;
    const auto crossed = build_report("p", "rdml", d, stored);
    EXPECT_NEAR(*crossed->records[2].computed_cq, 25 - 1.5 * std::log(5000 / 50.0 - 1), 0.02);
    EXPECT_EQ(crossed->records[2].computed_threshold, 50.0);

    // An .ixo document defaults to the second derivative unless a threshold is given.
    d.dialect = Dialect::Ixo;
    QpcrReportRequest plain;
    plain.compute_cq = true;
    EXPECT_EQ(choose_method(d, plain), CqMethod::SecondDerivative);
    plain.threshold = 10;
    EXPECT_EQ(choose_method(d, plain), CqMethod::Threshold);
    d.dialect = Dialect::Rdml;
    plain.threshold.reset();
    EXPECT_EQ(choose_method(d, plain), CqMethod::Threshold);
}

} // namespace
} // namespace tarnwhistle::qpcr::report

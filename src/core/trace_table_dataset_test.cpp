#include "core/trace_table_dataset.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tarnwhistle::core {
namespace {

using error::display_error;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> ramp(std::size_t n, double from = 0.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = from + static_cast<double>(i);
    return v;
}

// Two traces (uneven sweeps 100/90 with a short channel; even sweeps) and one table whose columns
// hold 5, 3 and 0 values, the middle one categorised.
TraceTableContent sample_content() {
    TraceTableContent c;
    c.format.id = "epr";
    c.format.name = "Bruker EPR";
    c.path = "/data/run.dta";
    c.size = 4096;
    c.format_version = "2.0";
    c.notes = {"field sweep"};
    c.checks_performed = {"descriptor keys parsed"};
    c.member_files = {"/data/run.dsc"};
    c.provenance.emplace("traces[].sample_rate_hz", EvidenceKind::Spec);
    c.vendor = JsonValue(json::Object());
    c.vendor.as_object()->set("MWFQ", 9.4e9);

    TraceRecord uneven;
    uneven.name = "signal";
    uneven.sample_rate_hz = 1000.0;
    uneven.channels = {ChannelRecord{"x", "mT", std::nullopt, {}},
                       ChannelRecord{"y", std::nullopt, "int16", {}}};
    std::vector<double> with_nan = ramp(100);
    with_nan[3] = kNaN;
    with_nan[4] = -INFINITY;
    uneven.sweeps = {{with_nan, ramp(100)}, {ramp(90), ramp(85)}};
    uneven.extra.emplace("sweep_sample_counts", "reader's own value");

    TraceRecord even;
    even.name = "reference";
    even.start_s = 1.5;
    even.channels = {ChannelRecord{"r", std::nullopt, std::nullopt, {}}};
    even.sweeps = {{ramp(100)}, {{ramp(100, 0.5)}}};
    even.sweeps[1][0][7] = kNaN;
    c.traces = {uneven, even};

    TableRecord table;
    table.name = "peaks";
    table.extra.emplace("kind", "peak list");
    ColumnRecord kind{"kind", {1, 0, 1}, std::nullopt, std::vector<std::string>{"a", "b"}, {}};
    kind.extra.emplace("categories", "replaced");
    table.columns = {ColumnRecord{"pos", ramp(5, 10), "mT", std::nullopt, {}}, kind,
                     ColumnRecord{"empty", {}, std::nullopt, std::nullopt, {}}};
    c.tables = {table};
    return c;
}

TraceTableDataset make(TraceTableContent content) {
    return TraceTableDataset(std::move(content), AssuranceBuilder{});
}

TEST(TraceTableDataset, InfoDescribesTracesAndTables) {
    auto info = make(sample_content()).info();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->path, "/data/run.dta");
    EXPECT_EQ(info->size_bytes, 4096u);
    EXPECT_EQ(info->format.id, "epr");
    EXPECT_EQ(info->format_version, "2.0");
    EXPECT_TRUE(info->images.empty());
    EXPECT_EQ(info->plane_count, 0u);
    EXPECT_EQ(info->notes, std::vector<std::string>{"field sweep"});

    ASSERT_EQ(info->traces.size(), 2u);
    const TraceInfo& uneven = info->traces[0];
    EXPECT_EQ(uneven.sample_count, 100u);
    EXPECT_EQ(uneven.sweep_count, 2u);
    EXPECT_EQ(uneven.extra.at("sweep_sample_counts"), JsonValue(json::Array{100u, 90u}));
    ASSERT_EQ(uneven.channels.size(), 2u);
    EXPECT_EQ(uneven.channels[0].dtype, "float64");
    EXPECT_EQ(uneven.channels[0].unit, "mT");
    EXPECT_EQ(uneven.channels[1].dtype, "int16");
    EXPECT_EQ(uneven.channels[1].index, 1u);
    EXPECT_EQ(uneven.channels[1].scale, 1.0);
    const TraceInfo& even = info->traces[1];
    EXPECT_EQ(even.index, 1u);
    EXPECT_EQ(even.start_s, 1.5);
    EXPECT_EQ(even.extra.count("sweep_sample_counts"), 0u);

    ASSERT_EQ(info->tables.size(), 1u);
    const TableInfo& table = info->tables[0];
    EXPECT_EQ(table.row_count, 5u);
    EXPECT_EQ(table.extra.at("kind"), JsonValue("peak list"));
    ASSERT_EQ(table.columns.size(), 3u);
    EXPECT_EQ(table.columns[0].dtype, "float64");
    EXPECT_FALSE(table.columns[0].label.has_value());
    EXPECT_EQ(table.columns[1].dtype, "uint32");
    EXPECT_EQ(table.columns[1].extra.at("categories"), JsonValue(json::Array{"a", "b"}));
}

TEST(TraceTableDataset, DamageNoteNamesTheFirstErrorFinding) {
    struct Case {
        std::vector<Severity> severities;
        const char* note; // null: no damage note
    };
    const Case cases[] = {
        {{Severity::Warning, Severity::Info}, nullptr},
        {{Severity::Warning, Severity::Error},
         "the file is damaged (finding 1); run `check` for the list"},
        {{Severity::Error, Severity::Error},
         "the file is damaged (finding 0 and 1 more); run `check` for the list"},
        {{Severity::Error, Severity::Info, Severity::Error, Severity::Error},
         "the file is damaged (finding 0 and 2 more); run `check` for the list"},
    };
    for (const auto& c : cases) {
        TraceTableContent content;
        content.notes = {"own"};
        for (std::size_t i = 0; i < c.severities.size(); ++i) {
            content.findings.push_back(
                Finding{c.severities[i], "code", "finding " + std::to_string(i), std::nullopt});
        }
        auto info = make(std::move(content)).info();
        ASSERT_TRUE(info.has_value());
        std::vector<std::string> expected{"own"};
        if (c.note != nullptr) expected.emplace_back(c.note);
        EXPECT_EQ(info->notes, expected);
    }
}

TEST(TraceTableDataset, ReadTablePadsShortColumnsWithNaN) {
    const auto d = make(sample_content());
    auto slice = d.read_table(0, 2, 10);
    ASSERT_TRUE(slice.has_value());
    EXPECT_EQ(slice->first_row, 2u);
    ASSERT_EQ(slice->columns.size(), 3u);
    EXPECT_EQ(slice->columns[0], (std::vector<double>{12, 13, 14}));
    ASSERT_EQ(slice->columns[1].size(), 3u);
    EXPECT_EQ(slice->columns[1][0], 1.0);
    EXPECT_TRUE(std::isnan(slice->columns[1][1]) && std::isnan(slice->columns[1][2]));
    ASSERT_EQ(slice->columns[2].size(), 3u);
    EXPECT_TRUE(std::isnan(slice->columns[2][0]));

    auto past = d.read_table(0, 7, kNoLimit);
    ASSERT_TRUE(past.has_value());
    EXPECT_EQ(past->first_row, 5u);
    EXPECT_EQ(past->columns, std::vector<std::vector<double>>(3));

    auto none = d.read_table(0, 1, 0);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->first_row, 1u);
    EXPECT_EQ(none->columns, std::vector<std::vector<double>>(3));

    auto bad = d.read_table(1, 0, 1);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(display_error(bad.error()), "usage error: table 1 out of range (file has 1 tables)");
}

TEST(TraceTableDataset, ReadTraceWindows) {
    const auto d = make(sample_content());
    auto slice = d.read_trace(0, 1, 80, 50);
    ASSERT_TRUE(slice.has_value());
    EXPECT_EQ(slice->trace, 0u);
    EXPECT_EQ(slice->sweep, 1u);
    EXPECT_EQ(slice->first_sample, 80u);
    ASSERT_EQ(slice->channels.size(), 2u);
    EXPECT_EQ(slice->channels[0], ramp(10, 80));
    EXPECT_TRUE(slice->channels[1].empty()); // holds only 85 samples

    auto whole = d.read_trace(1, 0, 0, kNoLimit);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->channels[0], ramp(100));

    auto past = d.read_trace(1, 0, 500, 5);
    ASSERT_TRUE(past.has_value());
    EXPECT_EQ(past->first_sample, 100u);
    EXPECT_TRUE(past->channels[0].empty());

    TraceTableContent no_sweeps;
    no_sweeps.traces.emplace_back();
    struct Case {
        Result<TraceSlice> answer;
        const char* message;
    };
    const Case cases[] = {
        {d.read_trace(2, 0, 0, 1), "usage error: trace 2 out of range (file has 2 traces)"},
        {d.read_trace(0, 2, 0, 1), "usage error: sweep 2 out of range (trace 0 has 2 sweeps)"},
        {make(no_sweeps).read_trace(0, 0, 0, 1),
         "usage error: sweep 0 out of range (trace 0 has 0 sweeps)"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.answer.has_value()) << c.message;
        EXPECT_EQ(display_error(c.answer.error()), c.message);
    }
}

TEST(TraceTableDataset, ChecksCountNonFiniteSamples) {
    auto content = sample_content();
    content.findings = {Finding{Severity::Warning, "odd", "odd header", 12}};
    const auto d = make(std::move(content));

    auto structure = d.check_structure();
    ASSERT_TRUE(structure.has_value());
    EXPECT_EQ(structure->path, "/data/run.dta");
    EXPECT_EQ(structure->format, "epr");
    EXPECT_EQ(
        structure->checks_performed,
        std::vector<std::string>{"file parsed; record sizes and counts checked against the data"});
    ASSERT_EQ(structure->findings.size(), 1u);
    EXPECT_TRUE(structure->ok);

    auto full = d.check();
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(
        full->checks_performed,
        (std::vector<std::string>{"file parsed; record sizes and counts checked against the data",
                                  "descriptor keys parsed",
                                  "every value decoded; values checked for non-finite numbers"}));
    ASSERT_EQ(full->findings.size(), 2u);
    const Finding& counted = full->findings[1];
    EXPECT_EQ(counted.severity, Severity::Info);
    EXPECT_EQ(counted.code, "non_finite_values");
    EXPECT_EQ(counted.message, "3 samples are not finite numbers (NaN or infinite, as stored)");
    EXPECT_TRUE(full->ok);
    EXPECT_FALSE(full->assurance.has_value());

    auto damaged = sample_content();
    damaged.findings = {Finding{Severity::Error, "short", "data block cut short", std::nullopt}};
    auto bad = make(std::move(damaged)).check();
    ASSERT_TRUE(bad.has_value());
    EXPECT_FALSE(bad->ok);
}

TEST(TraceTableDataset, OtherOperations) {
    const auto d = make(sample_content());
    auto plane = d.read_plane(0, {});
    ASSERT_FALSE(plane.has_value());
    EXPECT_EQ(display_error(plane.error()),
              "usage error: a Bruker EPR file holds traces and tables, not images");
    auto region = d.read_region_level(0, {}, 0, Region{0, 0, 1, 1});
    ASSERT_FALSE(region.has_value());
    EXPECT_EQ(region.error().kind(), ErrorKind::Usage);
    auto level = d.read_plane_level(0, {}, 1);
    ASSERT_FALSE(level.has_value());
    EXPECT_EQ(level.error().kind(), ErrorKind::Unsupported);

    EXPECT_EQ(d.member_files(), std::vector<std::string>{"/data/run.dsc"});
    EXPECT_EQ(d.provenance().size(), 1u);
    auto vendor = d.vendor();
    ASSERT_TRUE(vendor.has_value());
    EXPECT_EQ(*vendor->as_object()->find("MWFQ"), JsonValue(9.4e9));
    EXPECT_FALSE(d.experiment_facts().has_value());
    auto assurance = d.assurance(); // the common routine when none is given
    ASSERT_TRUE(assurance.has_value());
    EXPECT_EQ(assurance->fingerprint.rfind("epr", 0), 0u);
}

TEST(TraceTableDataset, AssuranceRunsTheGivenRoutineOnTheDataSet) {
    int calls = 0;
    const TraceTableDataset d(sample_content(), [&](const Dataset& self) {
        ++calls;
        auto info = self.info();
        if (!info) return std::optional<Assurance>{};
        Assurance a;
        a.summary = info->format.id + " with " + std::to_string(info->traces.size()) + " traces";
        return std::optional<Assurance>(std::move(a));
    });
    auto assurance = d.assurance();
    ASSERT_TRUE(assurance.has_value());
    EXPECT_EQ(assurance->summary, "epr with 2 traces");
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace tarnwhistle::core

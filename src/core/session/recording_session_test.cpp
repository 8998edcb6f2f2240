#include "core/session/recording_session.hpp"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace tarnwhistle::core {
namespace {

using error::display_error;

// A member file: a summary, and `samples` per channel for every read of trace k.
class Member final : public Dataset {
public:
    FileInfo summary;
    std::vector<std::uint64_t> samples{}; // per own trace
    CheckReport report{};
    JsonValue tree{};
    ProvenanceMap evidence{};
    std::vector<LsEntry> listed{};
    VariantFeatures features{};
    mutable int trace_reads = 0;

    Result<FileInfo> info() const override { return summary; }
    Result<JsonValue> vendor() const override { return tree; }
    ProvenanceMap provenance() const override { return evidence; }
    Result<std::vector<LsEntry>> entries() const override { return listed; }
    Result<Plane> read_plane(std::uint32_t, PlaneIndex) const override {
        return fail(error::usage_error("no planes"));
    }
    Result<CheckReport> check() const override { return report; }
    Result<CheckReport> check_structure() const override { return report; }
    std::optional<Assurance> assurance() const override { return std::nullopt; }
    VariantFeatures variant_features() const override { return features; }

    Result<TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep, std::uint64_t first,
                                  std::uint64_t) const override {
        ++trace_reads;
        if (trace >= summary.traces.size()) return fail(error::usage_error("member trace"));
        TraceSlice s{trace, sweep, first, {}};
        for (const auto& channel : summary.traces[trace].channels)
            s.channels.emplace_back(samples[trace], channel.index);
        return s;
    }
    Result<TableSlice> read_table(std::uint32_t table, std::uint64_t first,
                                  std::uint64_t) const override {
        return TableSlice{table, first, {{static_cast<double>(table)}}};
    }
};

TraceInfo grid_trace(std::string name, std::uint32_t channels, double rate = 30000.0) {
    TraceInfo t;
    t.name = std::move(name);
    t.sample_rate_hz = rate;
    t.sample_count = 1000;
    t.sweep_count = 1;
    for (std::uint32_t c = 0; c < channels; ++c) {
        SignalChannelInfo ch;
        ch.index = c;
        ch.name = "ch" + std::to_string(c);
        t.channels.push_back(ch);
    }
    return t;
}

std::unique_ptr<Member> member(std::string path, std::vector<TraceInfo> traces,
                               std::uint64_t samples = 100) {
    auto m = std::make_unique<Member>();
    m->summary.path = std::move(path);
    m->summary.format.id = "neuralynx";
    m->summary.format.name = "Neuralynx";
    m->summary.size_bytes = 1000;
    for (std::size_t k = 0; k < traces.size(); ++k)
        traces[k].index = static_cast<std::uint32_t>(k);
    m->summary.traces = std::move(traces);
    m->samples.assign(m->summary.traces.size(), samples);
    return m;
}

Result<std::unique_ptr<RecordingSession>> open(std::vector<std::unique_ptr<Member>> members,
                                               bool merge) {
    std::vector<DatasetPtr> boxed;
    for (auto& m : members)
        boxed.push_back(std::move(m));
    return dataset::recording_open("neuralynx", "/rec", std::move(boxed), merge);
}

std::vector<std::unique_ptr<Member>> three_members() {
    std::vector<std::unique_ptr<Member>> ms;
    ms.push_back(member("/rec/a.ncs", {grid_trace("CSC", 2)}));
    ms.push_back(member("/rec/sub/b.ncs", {grid_trace("CSC", 1)}));
    ms.push_back(member("/elsewhere/c.nev", {grid_trace("events", 1, 1.0)}));
    ms[0]->summary.notes = {"clock from header"};
    ms[1]->summary.notes = {"clock from header"};
    ms[2]->summary.notes = {"no samples"};
    TableInfo events;
    events.index = 3;
    events.name = "events";
    ms[2]->summary.tables = {events};
    return ms;
}

TEST(RecordingSession, MergesMembersOnOneGrid) {
    auto s = open(three_members(), true);
    ASSERT_TRUE(s.has_value()) << display_error(s.error());
    const RecordingSession& session = **s;
    EXPECT_EQ(session.member_names(),
              (std::vector<std::string>{"a.ncs", "sub/b.ncs", "/elsewhere/c.nev"}));
    const FileInfo info = dataset::recording_info(session);
    EXPECT_EQ(info.path, "/rec");
    EXPECT_EQ(info.size_bytes, 3000u);
    EXPECT_EQ(info.format.id, "neuralynx");
    ASSERT_EQ(info.traces.size(), 2u);

    const TraceInfo& merged = info.traces[0];
    EXPECT_EQ(merged.name, "CSC"); // both called alike
    ASSERT_EQ(merged.channels.size(), 3u);
    for (std::uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(merged.channels[c].index, c);
    EXPECT_EQ(merged.channels[1].extra.at("source_file"), JsonValue("a.ncs"));
    EXPECT_EQ(merged.channels[2].extra.at("source_file"), JsonValue("sub/b.ncs"));
    EXPECT_EQ(merged.extra.at("source_files"), JsonValue(json::Array{"a.ncs", "sub/b.ncs"}));
    EXPECT_EQ(session.trace_sources()[0], (std::vector<RecordingSession::Source>{{0, 0}, {1, 0}}));

    EXPECT_EQ(info.traces[1].index, 1u);
    EXPECT_EQ(info.traces[1].extra.at("source_files"), JsonValue(json::Array{"/elsewhere/c.nev"}));

    ASSERT_EQ(info.tables.size(), 1u);
    EXPECT_EQ(info.tables[0].index, 0u);
    EXPECT_EQ(info.tables[0].extra.at("source_file"), JsonValue("/elsewhere/c.nev"));
    EXPECT_EQ(session.table_sources()[0], (RecordingSession::Source{2, 3}));

    EXPECT_EQ(info.notes,
              (std::vector<std::string>{
                  "recording session of 3 files; each file keeps its own clock and scaling "
                  "(channels on an identical sample grid are one trace)",
                  "clock from header (a.ncs, sub/b.ncs)", "/elsewhere/c.nev: no samples"}));
}

TEST(RecordingSession, OneTracePerStreamWithoutMerging) {
    auto s = open(three_members(), false);
    ASSERT_TRUE(s.has_value());
    const FileInfo info = dataset::recording_info(**s);
    ASSERT_EQ(info.traces.size(), 3u);
    EXPECT_EQ(info.traces[1].index, 1u);
    EXPECT_EQ(info.traces[1].channels[0].index, 0u); // member's own channel indices kept
    EXPECT_EQ(info.traces[1].extra.at("source_files"), JsonValue(json::Array{"sub/b.ncs"}));
    EXPECT_EQ(info.notes[0], "recording session of 3 files; each file keeps its own clock and "
                             "scaling (one trace per stream)");
}

TEST(RecordingSession, WhatKeepsTracesApart) {
    struct Case {
        const char* what;
        std::function<void(TraceInfo&, TraceInfo&)> change;
        bool joined;
    };
    const Case cases[] = {
        {"names differ: joined, name dropped", [](TraceInfo&, TraceInfo& b) { b.name = "other"; },
         true},
        {"rates differ in the last bit",
         [](TraceInfo&, TraceInfo& b) { b.sample_rate_hz = std::nextafter(30000.0, 1e9); }, false},
        {"start on one side only", [](TraceInfo& a, TraceInfo&) { a.start_s = 0.0; }, false},
        {"equal starts", [](TraceInfo& a, TraceInfo& b) { a.start_s = b.start_s = 2.5; }, true},
        {"sweep counts on one side only",
         [](TraceInfo& a, TraceInfo&) {
             a.extra.emplace("sweep_sample_counts", json::Array{10, 12});
         },
         false},
        {"different sweep counts",
         [](TraceInfo& a, TraceInfo& b) {
             a.extra.emplace("sweep_sample_counts", json::Array{10, 12});
             b.extra.emplace("sweep_sample_counts", json::Array{10, 13});
         },
         false},
        {"equal sweep counts",
         [](TraceInfo& a, TraceInfo& b) {
             a.extra.emplace("sweep_sample_counts", json::Array{10, 12});
             b.extra.emplace("sweep_sample_counts", json::Array{10, 12});
         },
         true},
        {"an integer never equals a float",
         [](TraceInfo& a, TraceInfo& b) {
             a.extra.emplace("first_timestamp", 5);
             b.extra.emplace("first_timestamp", 5.0);
         },
         false},
        {"object keys in another order",
         [](TraceInfo& a, TraceInfo& b) {
             json::Object x, y;
             x.push_back("u", 1);
             x.push_back("v", 2);
             y.push_back("v", 2);
             y.push_back("u", 1);
             a.extra.emplace("first_timestamp_us", x);
             b.extra.emplace("first_timestamp_us", y);
         },
         true},
        {"other extra keys do not matter",
         [](TraceInfo& a, TraceInfo&) { a.extra.emplace("gain", 3); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TraceInfo a = grid_trace("CSC", 1);
        TraceInfo b = grid_trace("CSC", 1);
        c.change(a, b);
        std::vector<std::unique_ptr<Member>> ms;
        ms.push_back(member("/rec/a", {a}));
        ms.push_back(member("/rec/b", {b}));
        auto s = open(std::move(ms), true);
        ASSERT_TRUE(s.has_value());
        const FileInfo info = dataset::recording_info(**s);
        EXPECT_EQ(info.traces.size(), c.joined ? 1u : 2u);
        if (c.joined) {
            EXPECT_EQ(info.traces[0].name.has_value(), a.name == b.name);
        }
    }

    // Two traces of one member on the same grid stay two traces.
    std::vector<std::unique_ptr<Member>> one;
    one.push_back(member("/rec/a", {grid_trace("x", 1), grid_trace("x", 1)}));
    auto s = open(std::move(one), true);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(dataset::recording_info(**s).traces.size(), 2u);
}

TEST(RecordingSession, ReadsGoToTheMembers) {
    auto ms = three_members();
    Member* a = ms[0].get();
    ms[1]->samples = {99};
    auto s = open(std::move(ms), true);
    ASSERT_TRUE(s.has_value());
    const RecordingSession& session = **s;

    auto mismatch = session.read_trace(0, 0, 0, 100);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(display_error(mismatch.error()),
              "neuralynx: corrupt file: sub/b.ncs: 99 samples where the other files of the trace "
              "gave 100");

    auto events = session.read_trace(1, 0, 7, 5);
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->trace, 1u);
    EXPECT_EQ(events->first_sample, 7u);
    ASSERT_EQ(events->channels.size(), 1u);

    auto table = session.read_table(0, 4, 2);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->table, 0u); // the session's number, not the member's 3
    EXPECT_EQ(table->columns[0][0], 3.0);

    const int reads_before = a->trace_reads;
    auto bad_trace = session.read_trace(2, 0, 0, 1);
    ASSERT_FALSE(bad_trace.has_value());
    EXPECT_EQ(display_error(bad_trace.error()),
              "usage error: trace 2 out of range (session has 2 traces)");
    EXPECT_EQ(a->trace_reads, reads_before);
    auto bad_table = session.read_table(1, 0, 1);
    ASSERT_FALSE(bad_table.has_value());
    EXPECT_EQ(display_error(bad_table.error()),
              "usage error: table 1 out of range (session has 1 tables)");

    auto plane = session.read_plane(0, {});
    ASSERT_FALSE(plane.has_value());
    EXPECT_EQ(display_error(plane.error()), "neuralynx: unsupported feature: image planes");
}

TEST(RecordingSession, ReportsVendorTreeEntriesAndProvenance) {
    auto ms = three_members();
    ms[0]->report.checks_performed = {"header CRC"};
    ms[1]->report.push(Finding{Severity::Error, "gap", "records missing", 512});
    ms[2]->report.push(Finding{Severity::Warning, "odd", "odd clock", std::nullopt});
    ms[0]->evidence.emplace("traces[].sample_rate_hz", EvidenceKind::Spec);
    ms[1]->evidence.emplace("traces[].sample_rate_hz", EvidenceKind::Inferred);
    ms[1]->evidence.emplace("traces[].name", EvidenceKind::VendorImpl);
    ms[0]->tree = JsonValue("A");
    LsEntry header;
    header.kind = "header";
    header.name = "text header";
    header.offset = 0;
    header.details = JsonValue(nullptr);
    ms[0]->listed = {header};
    auto s = open(std::move(ms), true);
    ASSERT_TRUE(s.has_value());
    const RecordingSession& session = **s;

    auto report = session.check();
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->ok);
    EXPECT_EQ(report->format, "neuralynx");
    EXPECT_EQ(report->path, "/rec");
    ASSERT_EQ(report->checks_performed.size(), 3u);
    EXPECT_EQ(report->checks_performed[2], "a.ncs: header CRC");
    ASSERT_EQ(report->findings.size(), 2u);
    EXPECT_EQ(report->findings[0].message, "sub/b.ncs: records missing");
    EXPECT_EQ(report->findings[0].offset, 512u);
    EXPECT_EQ(report->findings[1].message, "/elsewhere/c.nev: odd clock");
    auto structure = session.check_structure();
    ASSERT_TRUE(structure.has_value());
    EXPECT_EQ(structure->checks_performed,
              std::vector<std::string>{"every member file's headers checked by its own reader"});
    EXPECT_EQ(structure->findings.size(), 2u);

    const ProvenanceMap evidence = dataset::recording_provenance(session);
    EXPECT_EQ(evidence.at("traces[].sample_rate_hz"), EvidenceKind::Spec);
    EXPECT_EQ(evidence.at("traces[].name"), EvidenceKind::VendorImpl);

    auto vendor = session.vendor();
    ASSERT_TRUE(vendor.has_value());
    const json::Array& members = *vendor->as_object()->find("members")->as_array();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(*members[0].as_object()->find("file"), JsonValue("a.ncs"));
    EXPECT_EQ(*members[0].as_object()->find("metadata"), JsonValue("A"));

    auto entries = session.entries();
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 3u);
    const LsEntry& first = (*entries)[0];
    EXPECT_EQ(first.kind, "file");
    EXPECT_EQ(first.name, "a.ncs");
    EXPECT_EQ(first.size, 1000u);
    const json::Object& details = *first.details->as_object();
    EXPECT_EQ(details[0].key, "traces");
    EXPECT_EQ(details[0].value, JsonValue(1));
    EXPECT_EQ(details[1].key, "tables");
    const json::Object& inner = *(*details[2].value.as_array())[0].as_object();
    ASSERT_EQ(inner.size(), 3u); // kind, name, offset; null details left out
    EXPECT_EQ(inner[2].key, "offset");
}

TEST(RecordingSession, AssuranceAndFeaturesGoThroughTheGivenServices) {
    auto ms = three_members();
    ms[0]->features.rows.push_back(VariantRow{"2.1", {}, VariantKind::FormatVersion});
    ms[2]->features.rows.push_back(VariantRow{"events", {}, VariantKind::Record});
    std::vector<DatasetPtr> boxed;
    for (auto& m : ms)
        boxed.push_back(std::move(m));
    AssuranceServices services;
    services.merge_features = [](VariantFeatures& into, VariantFeatures from) {
        for (auto& row : from.rows)
            into.rows.push_back(std::move(row));
    };
    services.assess = [](const Dataset& d) {
        Assurance a;
        a.summary = std::to_string(d.variant_features().rows.size()) + " rows";
        return std::optional<Assurance>(a);
    };
    auto s = dataset::recording_open("blackrock", "/rec", std::move(boxed), false, services);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ((*s)->variant_features().rows.size(), 2u);
    ASSERT_TRUE((*s)->assurance().has_value());
    EXPECT_EQ((*s)->assurance()->summary, "2 rows");
}

TEST(RecordingSession, RefusedSessions) {
    auto empty = dataset::recording_open("spikeglx", "/rec", {}, false);
    ASSERT_FALSE(empty.has_value());
    const auto* refusal = empty.error().as<UnsupportedError>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->what, "an empty recording directory");
    EXPECT_EQ(refusal->hint,
              "Open a directory that holds the recording's data files, or one file.");
    EXPECT_EQ(refusal->format, "spikeglx");

    auto ms = three_members();
    ms[1]->summary.images.emplace_back();
    auto imaging = open(std::move(ms), true);
    ASSERT_FALSE(imaging.has_value());
    EXPECT_EQ(display_error(imaging.error()),
              "neuralynx: unsupported feature: images or spectra inside a recording session");
    EXPECT_EQ(imaging.error().as<UnsupportedError>()->hint, "Open that file on its own.");

    auto huge = three_members();
    huge[0]->summary.size_bytes = UINT64_MAX - 10;
    auto saturated = open(std::move(huge), false);
    ASSERT_TRUE(saturated.has_value());
    EXPECT_EQ(dataset::recording_info(**saturated).size_bytes, UINT64_MAX);
}

} // namespace
} // namespace tarnwhistle::core

#include "quant/extract.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "core/error.hpp"
#include "quant/spectra_pass.hpp"
#include "quant/stored.hpp"
#include "quant/test_support.hpp"

namespace tarnwhistle::quant::extract {
namespace {

using testing::MemoryDataset;

std::string message(const core::Error& e) {
    return core::error::display_error(e);
}

core::Spectrum spectrum(double rt_s, std::uint32_t level, std::vector<double> mz,
                        std::vector<float> intensity) {
    core::Spectrum s;
    s.rt_s = rt_s;
    s.ms_level = level;
    s.centroided = true;
    s.polarity = core::Polarity::Positive;
    s.mz = std::move(mz);
    s.intensity = std::move(intensity);
    return s;
}

// A run of n MS1 spectra with peaks at 300 and 500 whose intensities vary with the index, and an
// MS2 scan after every fourth.
MemoryDataset run(std::size_t n) {
    MemoryDataset d;
    d.file.path = "mem.mzML";
    d.file.format.id = "mem";
    d.file.format.name = "Memory";
    for (std::size_t i = 0; i < n; ++i) {
        const float a = static_cast<float>((i * 37) % 101);
        d.spectra.push_back(
            spectrum(i * 6.0, 1, {299.99, 300.0, 300.004, 500.0, 700.0}, {1, a, 2, 2 * a + 1, 5}));
        if (i % 4 == 3) {
            core::Spectrum ms2 = spectrum(i * 6.0 + 3, 2, {179.75, 180.125, 181.0}, {7, a, 9});
            ms2.precursor_mz = 280.25;
            d.spectra.push_back(std::move(ms2));
        }
    }
    core::SpectraInfo r;
    r.scan_count = d.spectra.size();
    r.ms_levels = {1, 2};
    d.file.spectra.push_back(r);
    return d;
}

api::ChromatogramQuery query_of(api::ChromatogramSelection s,
                                std::optional<std::uint64_t> max = {}) {
    api::ChromatogramQuery q;
    q.selection = std::move(s);
    q.max_points = max;
    return q;
}

api::ChromatogramSelection everything() {
    api::ChromatogramSelection s;
    s.tic = true;
    s.bpc = true;
    s.mz = {300.0, 500.0};
    s.transitions = {"280>180"};
    return s;
}

TEST(Extract, OnePassForEveryTargetAndTheirValues) {
    const MemoryDataset d = run(10);
    auto set = extract_chromatograms(d, d.file, query_of(everything()), {});
    ASSERT_TRUE(set) << message(set.error());
    ASSERT_EQ(set->chromatograms.size(), 5u);
    EXPECT_EQ(set->spectra_read, d.spectra.size());
    EXPECT_EQ(*d.spectrum_reads, d.spectra.size()); // each spectrum decoded once
    EXPECT_EQ(set->run, 0u);
    const Chromatogram& tic = set->chromatograms[0];
    EXPECT_EQ(tic.label, "TIC");
    EXPECT_EQ(tic.intensity_source, "computed");
    EXPECT_EQ(tic.points, 10u);
    const Chromatogram& xic = set->chromatograms[2];
    EXPECT_EQ(xic.label, "XIC 300 \u00b110 ppm");
    // 10 ppm of 300 is 0.003: 299.99 and 300.004 stay outside.
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(xic.intensity[i], static_cast<double>((i * 37) % 101)) << i;
    EXPECT_EQ(xic.rt_min[1], 0.1);
    const Chromatogram& srm = set->chromatograms[4];
    EXPECT_EQ(srm.kind, "srm");
    EXPECT_EQ(srm.label, "SRM 280 > 180");
    EXPECT_EQ(srm.points, 2u); // scans 3 and 7 carry the MS2
    EXPECT_EQ(srm.product_mz, 180.125);
    EXPECT_EQ(srm.precursor_mz, 280.25);
    EXPECT_EQ(set->chromatograms[1].kind, "bpc");
}

TEST(Extract, UnsortedMzFallsBackToAScan) {
    MemoryDataset d = run(3);
    for (auto& s : d.spectra) {
        std::reverse(s.mz.begin(), s.mz.end());
        std::reverse(s.intensity.begin(), s.intensity.end());
    }
    EXPECT_FALSE(mz_ascending(d.spectra[0]));
    api::ChromatogramSelection s;
    s.mz = {500.0};
    auto set = extract_chromatograms(d, d.file, query_of(s), {});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->chromatograms[0].intensity, (std::vector<double>{1, 75, 149}));
}

TEST(Extract, ChunkedPassEqualsOnePass) {
    const MemoryDataset d = run(400);
    auto one = extract_chromatograms(d, d.file, query_of(everything(), 20000), {});
    ASSERT_TRUE(one);
    for (std::uint64_t chunks : {2u, 8u, 33u}) {
        ExtractionContext ctx;
        ctx.opener = [&d]() -> core::Result<core::DatasetPtr> { return d.another(); };
        ctx.chunks = chunks;
        std::uint64_t last = 0;
        ctx.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, d.spectra.size());
            last = done;
        };
        auto many = extract_chromatograms(d, d.file, query_of(everything(), 20000), ctx);
        ASSERT_TRUE(many) << chunks;
        EXPECT_EQ(last, d.spectra.size());
        EXPECT_EQ(many->spectra_read, one->spectra_read);
        ASSERT_EQ(many->chromatograms.size(), one->chromatograms.size());
        for (std::size_t k = 0; k < one->chromatograms.size(); ++k) {
            EXPECT_EQ(many->chromatograms[k].rt_min, one->chromatograms[k].rt_min) << chunks;
            EXPECT_EQ(many->chromatograms[k].intensity, one->chromatograms[k].intensity);
            EXPECT_EQ(many->chromatograms[k].centroid_scans, one->chromatograms[k].centroid_scans);
        }
    }
}

TEST(Extract, ChunkErrorsInChunkOrder) {
    MemoryDataset d = run(400);
    d.broken_spectrum = 100; // inside chunk 0 of 4
    ExtractionContext ctx;
    ctx.chunks = 4;
    std::atomic<int> opens{0};
    ctx.opener = [&]() -> core::Result<core::DatasetPtr> {
        ++opens; // called from pool threads
        return core::fail(core::error::other_error("cannot open again"));
    };
    auto set = extract_chromatograms(d, d.file, query_of(everything()), ctx);
    ASSERT_FALSE(set);
    EXPECT_EQ(message(set.error()), "mem: corrupt file: broken spectrum");
    EXPECT_GT(opens.load(), 0);
}

TEST(Extract, ReopenCostsAFullScanForCompressedInput) {
    core::FileInfo info;
    info.path = "/x/run.mzML";
    EXPECT_TRUE(reopen_is_cheap(info));
    info.path = "/x/run.mzML.GZ";
    EXPECT_FALSE(reopen_is_cheap(info));
    info.path = "/x/run.mzML";
    info.notes.push_back("1200 spectra were located by scanning the file (no index)");
    EXPECT_FALSE(reopen_is_cheap(info));
    info.notes.clear();
    info.spectra.emplace_back();
    info.spectra[0].extra["located_by"] = "index";
    EXPECT_TRUE(reopen_is_cheap(info));
    info.spectra[0].extra["located_by"] = "scan";
    EXPECT_FALSE(reopen_is_cheap(info));
    // Without a cheap re-open the pass keeps one chunk and never calls the opener.
    MemoryDataset d = run(50);
    d.file.path = "run.mzML.gz";
    ExtractionContext ctx;
    ctx.chunks = 4;
    ctx.opener = [&]() -> core::Result<core::DatasetPtr> { return d.another(); };
    ASSERT_TRUE(extract_chromatograms(d, d.file, query_of(everything()), ctx));
    EXPECT_EQ(*d.opens, 0u);
}

TEST(Extract, ThinningKeepsTheMostIntensePointOfEachSlice) {
    Chromatogram c;
    for (int i = 0; i < 10; ++i) {
        c.rt_min.push_back(i);
        c.intensity.push_back(i == 4 || i == 5 ? 9 : i % 3);
    }
    summarize_chromatogram(c);
    thin_chromatogram(c, 3); // slices [0,3) [3,6) [6,10)
    EXPECT_EQ(c.rt_min, (std::vector<double>{2, 4, 8}));
    EXPECT_TRUE(c.decimated);
    EXPECT_EQ(c.points, 10u);
    Chromatogram small;
    small.rt_min = {1, 2};
    small.intensity = {1, 2};
    thin_chromatogram(small, 500);
    EXPECT_FALSE(small.decimated);

    const MemoryDataset d = run(600);
    api::ChromatogramSelection tic;
    tic.tic = true;
    for (auto [max, expect] :
         {std::pair<std::uint64_t, std::size_t>{0, 1}, {50000, 600}, {599, 599}}) {
        auto set = extract_chromatograms(d, d.file, query_of(tic, max), {});
        EXPECT_EQ(set->chromatograms[0].rt_min.size(), expect) << max;
    }
    auto dflt = extract_chromatograms(d, d.file, query_of(tic), {});
    EXPECT_EQ(dflt->chromatograms[0].rt_min.size(), 500u);
}

TEST(Extract, SummaryOfEdgeChromatograms) {
    Chromatogram empty;
    summarize_chromatogram(empty);
    EXPECT_EQ(empty.points, 0u);
    EXPECT_FALSE(empty.apex_rt_min);
    EXPECT_FALSE(empty.integral);
    Chromatogram one;
    one.rt_min = {1};
    one.intensity = {4};
    summarize_chromatogram(one);
    EXPECT_EQ(one.apex_intensity, 4);
    EXPECT_FALSE(one.integral);
    Chromatogram nans;
    nans.rt_min = {1, 2, 3};
    nans.intensity = {NAN, NAN, NAN};
    summarize_chromatogram(nans);
    EXPECT_FALSE(nans.apex_rt_min);
    ASSERT_TRUE(nans.integral);
    EXPECT_TRUE(std::signbit(*nans.integral));
    EXPECT_EQ(format_number(500.25), "500.25");
    EXPECT_EQ(format_number(10), "10");
    EXPECT_EQ(format_number(0.5), "0.5");
    EXPECT_EQ(format_number(279.19999), "279.19999");
}

TEST(Extract, PlanChecksAndResolution) {
    const MemoryDataset d = run(4);
    struct Case {
        void (*edit)(api::ChromatogramSelection&);
        const char* message;
    };
    const Case cases[] = {
        {[](auto& s) { s.ppm = 0; }, "usage error: --ppm must be a number > 0 (got 0)"},
        {[](auto& s) { s.da = -0.5; }, "usage error: --da must be a number > 0 (got -0.5)"},
        {[](auto& s) { s.mz = {NAN}; }, "usage error: an XIC m/z must be a number > 0 (got nan)"},
        {[](auto& s) { s.transitions = {"0>5"}; }, "usage error: Q1 must be a number > 0 (got 0)"},
        {[](auto& s) {
             s.rt_range = api::Pair{5, 5};
         },
         "usage error: the retention-time range must be two numbers, low < high"},
        {[](auto& s) { s.run = 3; }, "usage error: run 3 out of range (file has 1 spectra runs)"},
        {[](auto& s) { s.transitions = {"279.2-179.2"}; },
         "usage error: transition 279.2-179.2: expected \"Q1>Q3\""},
        {[](auto& s) { s.polarity = " pos"; },
         "usage error: unknown polarity ` pos`: use positive or negative"},
        {[](auto& s) { s.aggregate = "MAX"; }, "usage error: aggregate MAX: use sum or max"},
    };
    for (const Case& c : cases) {
        api::ChromatogramSelection s;
        s.tic = true;
        c.edit(s);
        auto r = extract_chromatograms(d, d.file, query_of(s), {});
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(message(r.error()), c.message);
    }
    api::ChromatogramSelection s;
    s.ppm = 5;
    s.da = 0.02;
    s.channel = 2;
    s.polarity = "POS";
    s.transitions = {"279.2 > 179.2", "279.2/179.2"};
    auto plan = resolve_chromatogram_query(s);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->xic_tolerance.ppm);
    EXPECT_EQ(plan->xic_tolerance.value, 0.02);
    EXPECT_EQ(plan->polarity, Polarity::Positive);
    ASSERT_EQ(plan->targets.size(), 3u);
    EXPECT_EQ(std::get<Transition>(plan->targets[0]), (Transition{279.2, 179.2}));
    EXPECT_EQ(std::get<TraceTarget>(plan->targets[2]), (TraceTarget{0, 2}));
    EXPECT_FALSE(parse_transition("279.2>179.2>1"));
}

TEST(Extract, FiltersAndNotes) {
    MemoryDataset d = run(6);
    d.spectra[0].rt_s.reset();
    d.spectra[1].rt_s.reset();
    d.spectra[2].polarity = core::Polarity::Unknown;
    d.spectra[5].scan_filter = "FTMS + p ESI Full ms [100.00-1000.00]"; // MS1 scan 4
    api::ChromatogramSelection s;
    s.tic = true;
    s.polarity = "+";
    auto set = extract_chromatograms(d, d.file, query_of(s), {});
    ASSERT_TRUE(set);
    const Chromatogram& tic = set->chromatograms[0];
    EXPECT_EQ(tic.label, "TIC +");
    EXPECT_EQ(tic.points, 3u);
    EXPECT_EQ(tic.notes, (std::vector<std::string>{
                             "2 matching scans are left out: the file states no retention time "
                             "for them"}));
    s.scan_filter = "ftms + p";
    auto filtered = extract_chromatograms(d, d.file, query_of(s), {});
    EXPECT_EQ(filtered->chromatograms[0].points, 1u);
    s.scan_filter = "nothing like it";
    auto none = extract_chromatograms(d, d.file, query_of(s), {});
    EXPECT_EQ(none->chromatograms[0].intensity_source, "none");
    EXPECT_EQ(none->chromatograms[0].notes.size(), 1u);
    EXPECT_TRUE(none->chromatograms[0].notes[0].starts_with("no points: no scan matched"));
}

TEST(Extract, NoMs1ScansUsesTheLowestLevel) {
    MemoryDataset d = run(8);
    std::erase_if(d.spectra, [](const core::Spectrum& s) { return s.ms_level == 1; });
    d.file.spectra[0].scan_count = d.spectra.size();
    d.file.spectra[0].ms_levels = {2, 3};
    api::ChromatogramSelection s;
    s.tic = true;
    auto set = extract_chromatograms(d, d.file, query_of(s), {});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->notes, (std::vector<std::string>{
                              "the run has no MS1 scans: TIC/BPC/XIC use its MS2 scans"}));
    EXPECT_EQ(set->chromatograms[0].ms_level, 2u);
    EXPECT_EQ(set->chromatograms[0].points, 2u);
    EXPECT_EQ(set->chromatograms[0].label, "TIC");
}

TEST(Extract, RecordedTicAndMzRange) {
    MemoryDataset d = run(3);
    for (auto& s : d.spectra)
        s.total_ion_current = 1000;
    api::ChromatogramSelection s;
    s.tic = true;
    auto rec = extract_chromatograms(d, d.file, query_of(s), {});
    EXPECT_EQ(rec->chromatograms[0].intensity_source, "recorded");
    EXPECT_EQ(rec->chromatograms[0].intensity[0], 1000);
    s.mz_range = api::Pair{400, 800};
    auto ranged = extract_chromatograms(d, d.file, query_of(s), {});
    EXPECT_EQ(ranged->chromatograms[0].intensity_source, "computed");
    EXPECT_EQ(ranged->chromatograms[0].label, "TIC m/z 400\u2013800");
    EXPECT_EQ(ranged->chromatograms[0].intensity[0], 6); // 1 + 5
}

TEST(Transitions, ClosestProductAndSettledPrecursor) {
    MemoryDataset d;
    d.file.path = "t";
    d.file.format.id = "mem";
    const auto ms2 = [](double rt, double precursor, std::vector<double> mz) {
        core::Spectrum s = spectrum(rt, 2, std::move(mz), {});
        s.intensity.assign(s.mz.size(), 0);
        for (std::size_t i = 0; i < s.mz.size(); ++i)
            s.intensity[i] = static_cast<float>(10 + i);
        s.precursor_mz = precursor;
        return s;
    };
    d.spectra.push_back(ms2(60, 280.25, {179.75, 180.125}));
    d.spectra.push_back(ms2(120, 280.25, {179.75, 180.25}));
    d.spectra.push_back(ms2(180, 280.4, {180.0}));
    core::SpectraInfo r;
    r.scan_count = 3;
    d.file.spectra.push_back(r);
    api::ChromatogramSelection s;
    s.transitions = {"280>180"};
    auto set = extract_chromatograms(d, d.file, query_of(s), {});
    ASSERT_TRUE(set);
    const Chromatogram& c = set->chromatograms[0];
    // Products settle on 180 (the closest distinct value); precursors first on 280.25.
    EXPECT_EQ(c.precursor_mz, 280.25);
    ASSERT_EQ(c.notes.size(), 2u);
    EXPECT_EQ(c.notes[0],
              "precursor 280.25 matched; also within the tolerance and left out: 280.4");
    EXPECT_EQ(c.notes[1],
              "product 180.125 matched; also within the tolerance and left out: 179.75");
}

TEST(Stored, TraceAxesChannelsAndRanges) {
    MemoryDataset d;
    d.file.path = "chrom";
    d.file.format.name = "Memory";
    core::TraceInfo rate;
    rate.index = 0;
    rate.name = "TIC total";
    rate.sample_rate_hz = 10;
    rate.start_s = 60;
    rate.sample_count = 16'777'216; // declared; the reader gives 5
    rate.sweep_count = 1;
    rate.channels.push_back({0, "signal", "mAU", "f64", 1, 0, {}});
    core::TraceInfo timed;
    timed.index = 1;
    timed.name = "FID";
    timed.sample_count = 4;
    timed.sweep_count = 2;
    timed.channels.push_back({0, "time", "s", "f64", 1, 0, {}});
    timed.channels.push_back({1, "pA", std::nullopt, "f64", 1, 0, {}});
    core::TraceInfo axis;
    axis.index = 2;
    axis.name = "UV";
    axis.sample_count = 3;
    axis.sweep_count = 1;
    axis.channels.push_back({0, "254 nm", "mAU", "f64", 1, 0, {}});
    axis.channels.push_back({1, "280 nm", "mAU", "f64", 1, 0, {}});
    core::json::Object a;
    a.push_back("quantity", "time");
    a.push_back("unit", "s");
    a.push_back("first", 0);
    a.push_back("step", 0.5);
    axis.extra["axis"] = a;
    d.file.traces = {rate, timed, axis};
    d.samples = {{{{1, 2, 3, 4, 5}}},
                 {{{0, 60, 120, 180}, {1, 2, 3, 4}}, {{0, 6}, {7, 8}}},
                 {{{1, 2, 3}, {4, 5, 6}}}};
    ExtractionPlan plan;
    auto c = trace_chromatogram(d, d.file, 0, std::nullopt, plan);
    ASSERT_TRUE(c) << message(c.error());
    EXPECT_EQ(c->rt_min.size(), 5u);
    EXPECT_LT(c->rt_min.capacity(), 1000u); // reserved for what was read, not the declared count
    EXPECT_DOUBLE_EQ(c->rt_min[1], 1.0 + 1.0 / 600);
    EXPECT_EQ(c->label, "TIC total");
    EXPECT_EQ(c->intensity_unit, "mAU");
    auto fid = trace_chromatogram(d, d.file, 1, std::nullopt, plan);
    ASSERT_TRUE(fid);
    EXPECT_EQ(fid->label, "FID");
    EXPECT_EQ(fid->rt_min, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(fid->intensity, (std::vector<double>{1, 2, 3, 4}));
    auto uv = trace_chromatogram(d, d.file, 2, 1, plan);
    EXPECT_EQ(uv->label, "UV: 280 nm");
    EXPECT_EQ(uv->rt_min, (std::vector<double>{0, 0.5 / 60, 1.0 / 60}));
    plan.rt_range = api::Pair{1, 2};
    EXPECT_EQ(trace_chromatogram(d, d.file, 1, std::nullopt, plan)->rt_min,
              (std::vector<double>{1, 2}));
    plan.rt_range.reset();

    struct Bad {
        std::uint32_t trace;
        std::optional<std::uint32_t> channel;
        std::uint32_t sweep;
        const char* text;
    };
    const Bad bad[] = {
        {7, std::nullopt, 0, "usage error: trace 7 out of range (file has 3 traces)"},
        {1, std::nullopt, 2, "usage error: sweep 2 out of range (trace 1 has 2 sweeps)"},
        {2, 5, 0, "usage error: channel 5 out of range (trace 2 has 2 channels)"},
    };
    for (const Bad& b : bad) {
        ExtractionPlan p;
        p.sweep = b.sweep;
        auto r = trace_chromatogram(d, d.file, b.trace, b.channel, p);
        ASSERT_FALSE(r);
        EXPECT_EQ(message(r.error()), b.text);
    }
    // A stored TIC answers a TIC request when there are no spectra.
    api::ChromatogramSelection s;
    s.tic = true;
    auto set = extract_chromatograms(d, d.file, query_of(s), {});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->chromatograms[0].label, "TIC");
    EXPECT_EQ(
        set->chromatograms[0].notes,
        (std::vector<std::string>{"read from the file's stored TIC (trace 0); no usable spectra"}));
    EXPECT_EQ(set->spectra_read, 0u);
    EXPECT_FALSE(set->run);
    s.tic = false;
    s.mz = {300};
    auto xic = extract_chromatograms(d, d.file, query_of(s), {});
    EXPECT_EQ(message(xic.error()),
              "chromatogram: unsupported feature: extracted-ion chromatograms of a Memory file");
    // An empty request reads trace 0.
    auto dflt = extract_chromatograms(d, d.file, query_of({}), {});
    EXPECT_EQ(dflt->chromatograms[0].kind, "trace");
}

TEST(Stored, SrmTracesAndMrmTables) {
    MemoryDataset d;
    d.file.path = "srm";
    d.file.format.name = "Memory";
    const auto srm = [](std::uint32_t index, double q1, double q3) {
        core::TraceInfo t;
        t.index = index;
        t.name = "SRM";
        t.sample_rate_hz = 1;
        t.sample_count = 2;
        t.sweep_count = 1;
        t.channels.push_back({0, "counts", std::nullopt, "f64", 1, 0, {}});
        t.extra["precursor_mz"] = q1;
        t.extra["product_mz"] = q3;
        return t;
    };
    d.file.traces = {srm(0, 100, 50), srm(1, 280, 180), srm(2, 280, 180), srm(3, 280.3, 180)};
    d.samples = {{{{1, 1}}}, {{{5, 6}}}, {{{7, 8}}}, {{{9, 9}}}};
    api::ChromatogramSelection s;
    s.transitions = {"280>180"};
    auto set = extract_chromatograms(d, d.file, query_of(s), {});
    ASSERT_TRUE(set) << message(set.error());
    const Chromatogram& c = set->chromatograms[0];
    EXPECT_EQ(c.source, "trace 1+2");
    EXPECT_EQ(c.notes[0], "2 stored chromatograms of this transition (scheduled windows) merged");
    EXPECT_EQ(c.intensity, (std::vector<double>{5, 7, 6, 8}));

    MemoryDataset t;
    t.file.path = "mrm";
    t.file.format.name = "Memory";
    core::TableInfo table;
    table.index = 0;
    table.row_count = 2;
    for (const char* name : {"rt_min", "280>179.75", "280 > 180.25"})
        table.columns.push_back({0, name, std::nullopt, "f64", std::nullopt, std::nullopt, {}});
    t.file.tables = {table};
    t.table_columns = {{{1, 2}, {10, 20}, {30, 40}}};
    auto mrm = extract_chromatograms(t, t.file, query_of(s), {});
    ASSERT_TRUE(mrm);
    EXPECT_EQ(mrm->chromatograms[0].intensity, (std::vector<double>{10, 20}));
    EXPECT_EQ(mrm->chromatograms[0].product_mz, 179.75);
    s.transitions = {"279.2>179.2"};
    s.transition_tol = 0.1;
    auto none = extract_chromatograms(t, t.file, query_of(s), {});
    ASSERT_FALSE(none);
    EXPECT_EQ(message(none.error()),
              "chromatogram: unsupported feature: SRM transition 279.2 > 179.2");
    EXPECT_EQ(none.error().as<core::UnsupportedError>()->hint,
              "No MS/MS spectra, stored SRM chromatogram or MRM table column matches this "
              "transition (the file has e.g. 280>179.75, 280>180.25); widen --transition-tol or "
              "check `tarnwhistle info`.");
}

} // namespace
} // namespace tarnwhistle::quant::extract

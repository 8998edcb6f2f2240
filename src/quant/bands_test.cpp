#include "quant/bands.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error.hpp"
#include "quant/analyze.hpp"
#include "quant/rows.hpp"
#include "quant/test_support.hpp"

namespace tarnwhistle::quant::bands {
namespace {

using testing::MemoryDataset;

std::string message(const core::Error& e) {
    return core::error::display_error(e);
}

core::json::Object axis(std::string quantity, double first, double step) {
    core::json::Object a;
    a.push_back("quantity", std::move(quantity));
    a.push_back("unit", "cm-1");
    a.push_back("first", first);
    a.push_back("step", step);
    return a;
}

// Trace 0: an IR transmittance spectrum on a descending axis with two absorption bands;
// trace 1: a chromatogram with one peak; trace 2: an irregular axis in channel 1.
MemoryDataset files() {
    MemoryDataset d;
    d.file.path = "spectra";
    d.file.format.id = "mem";
    d.file.format.name = "Memory";
    core::TraceInfo ir;
    ir.index = 0;
    ir.name = "sample";
    ir.sample_count = 1001;
    ir.sweep_count = 1;
    ir.channels.push_back({0, "%T", std::nullopt, "f64", 1, 0, {}});
    ir.extra["axis"] = axis("wavenumber", 2000, -1);
    std::vector<double> t;
    for (int i = 0; i <= 1000; ++i) {
        const double x = 2000 - i;
        t.push_back(95 - 60 * std::exp(-0.5 * std::pow((x - 1700) / 6, 2)) -
                    30 * std::exp(-0.5 * std::pow((x - 1250) / 8, 2)));
    }
    core::TraceInfo chrom;
    chrom.index = 1;
    chrom.name = "UV";
    chrom.sample_rate_hz = 10;
    chrom.sample_count = 1200;
    chrom.sweep_count = 1;
    chrom.channels.push_back({0, "mAU", "mAU", "f64", 1, 0, {}});
    std::vector<double> uv;
    for (int i = 0; i < 1200; ++i)
        uv.push_back(2 + 100 * std::exp(-0.5 * std::pow((i / 600.0 - 1.0) / 0.01, 2)));
    core::TraceInfo irregular;
    irregular.index = 2;
    irregular.sample_count = 3;
    irregular.sweep_count = 1;
    irregular.channels.push_back({0, "counts", std::nullopt, "f64", 1, 0, {}});
    irregular.channels.push_back({1, "x", std::nullopt, "f64", 1, 0, {}});
    core::json::Object irr;
    irr.push_back("quantity", "wavelength");
    irr.push_back("irregular", true);
    irr.push_back("channel", 1);
    irregular.extra["axis"] = irr;
    d.file.traces = {ir, chrom, irregular};
    d.samples = {{{t}}, {{uv}}, {{{5, 6, 7}, {300, 200, 100}}}};
    return d;
}

TEST(Bands, TransmittanceBandsAreMinima) {
    const MemoryDataset d = files();
    auto sp = read_trace_spectrum(d, d.file.traces, 0, std::nullopt, 0);
    ASSERT_TRUE(sp) << message(sp.error());
    EXPECT_TRUE(sp->bands_are_minima);
    EXPECT_EQ(sp->x.front(), 1000); // sorted ascending from a descending axis
    EXPECT_EQ(sp->x.back(), 2000);
    peaks::PeakDetectionOptions o;
    o.min_snr = 10;
    auto a = analyze_spectrum(*sp, o, {{1800, 1600}}, peaks::RegionBaseline::Linear);
    ASSERT_TRUE(a) << message(a.error());
    EXPECT_EQ(a->area_unit, "%T\u00b7cm-1");
    ASSERT_EQ(a->regions.size(), 1u);
    const SpectralRegion& r = a->regions[0];
    EXPECT_EQ(r.from, 1600);
    EXPECT_EQ(r.to, 1800);
    EXPECT_LT(r.area, 0); // signed: negative over an absorption band
    EXPECT_NEAR(r.max_x, 1700, 0.5);
    EXPECT_NEAR(*r.centroid, 1700, 0.5);
    ASSERT_EQ(a->peaks.size(), 1u); // only the band inside the window
    EXPECT_NEAR(a->peaks[0].x, 1700, 0.5);
    EXPECT_GT(a->peaks[0].height, 55);
    EXPECT_EQ(r.peaks, (std::vector<std::uint32_t>{a->peaks[0].number}));
    ASSERT_EQ(a->notes.size(), 1u);
    EXPECT_TRUE(a->notes[0].starts_with("%T: bands are minima"));
    auto all = analyze_spectrum(*sp, o, {}, peaks::RegionBaseline::None);
    EXPECT_EQ(all->peak_count, 2u);
    auto none = analyze_spectrum(*sp, o, {{1600, 1800}}, peaks::RegionBaseline::None);
    EXPECT_EQ(none->regions[0].area, none->regions[0].area_no_baseline);
    EXPECT_EQ(none->regions[0].baseline_start, 0);
}

TEST(Bands, RefusalsOfAxesChannelsAndWindows) {
    MemoryDataset d = files();
    struct Case {
        std::uint32_t trace;
        std::optional<std::uint32_t> channel;
        std::uint32_t sweep;
        const char* text;
    };
    const Case cases[] = {
        {9, std::nullopt, 0, "usage error: trace 9 out of range (file has 3 traces)"},
        {1, std::nullopt, 0,
         "bands: unsupported feature: trace 1 (UV) as a spectrum: its axis is time"},
        {0, std::nullopt, 1, "usage error: sweep 1 out of range (trace 0 has 1 sweeps)"},
        {2, 1, 0,
         "usage error: channel 1 is not a signal channel of trace 2 (2 channels, 1 is the axis)"},
    };
    for (const Case& c : cases) {
        auto r = read_trace_spectrum(d, d.file.traces, c.trace, c.channel, c.sweep);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(message(r.error()), c.text);
    }
    auto irregular = read_trace_spectrum(d, d.file.traces, 2, std::nullopt, 0);
    ASSERT_TRUE(irregular);
    EXPECT_EQ(irregular->x, (std::vector<double>{100, 200, 300}));
    EXPECT_EQ(irregular->y, (std::vector<double>{7, 6, 5}));
    EXPECT_EQ(irregular->label, "trace 2");
    d.file.traces[0].extra["axis"] = axis("wavenumber", 400, 0);
    auto flat = read_trace_spectrum(d, d.file.traces, 0, std::nullopt, 0);
    EXPECT_EQ(message(flat.error()),
              "bands: unsupported feature: trace 0: an axis without first and step");

    const MemoryDataset ok = files();
    auto sp = read_trace_spectrum(ok, ok.file.traces, 0, std::nullopt, 0);
    const peaks::PeakDetectionOptions o;
    const std::pair<std::pair<double, double>, const char*> windows[] = {
        {{1700, 1700}, "usage error: region 1700:1700 needs two different finite axis values"},
        {{1700.2, 1700.6},
         "usage error: region 1700.2:1700.6 holds 0 sample(s); at least 2 are needed (the "
         "spectrum spans 1000..2000)"},
        {{1699.5, 1700.5},
         "usage error: region 1699.5:1700.5 holds 1 sample(s); at least 2 are needed (the "
         "spectrum spans 1000..2000)"},
    };
    for (const auto& [w, text] : windows) {
        auto r = analyze_spectrum(*sp, o, {w}, peaks::RegionBaseline::Linear);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(message(r.error()), text);
    }
}

TEST(PeakAnalysis, SpectraAndChromatogramsSplitByAxis) {
    const MemoryDataset d = files();
    api::PeaksQuery q;
    q.selection.traces = {0, 1};
    q.min_snr = 10;
    auto report = analyze::analyze_peaks(d, d.file, q, {});
    ASSERT_TRUE(report) << message(report.error());
    ASSERT_EQ(report->spectra.size(), 1u);
    ASSERT_EQ(report->chromatograms.size(), 1u);
    EXPECT_EQ(report->chromatograms[0].area_unit, "mAU\u00b7min");
    EXPECT_EQ(report->chromatograms[0].peak_count, 1u);
    EXPECT_EQ(analyze::collect_peak_rows(*report).size(), 1u);
    EXPECT_EQ(analyze::collect_band_rows(*report).size(), 2u);
    EXPECT_TRUE(analyze::collect_region_rows(*report).empty());

    // An empty query on a file without spectra whose trace 0 is a spectrum analyses that one.
    auto dflt = analyze::analyze_peaks(d, d.file, api::PeaksQuery{}, {});
    ASSERT_TRUE(dflt);
    EXPECT_EQ(dflt->spectra.size(), 1u);
    EXPECT_TRUE(dflt->chromatograms.empty());

    api::PeaksQuery with_rt = q;
    with_rt.rt = 5;
    EXPECT_EQ(message(analyze::analyze_peaks(d, d.file, with_rt, {}).error()),
              "usage error: --rt applies to chromatograms; for a band of a spectrum give its "
              "window with --x-range A:B");
    with_rt.compounds.push_back({"x"});
    EXPECT_EQ(message(analyze::analyze_peaks(d, d.file, with_rt, {}).error()),
              "usage error: a compound list (--targets) applies to chromatograms; spectra are "
              "integrated over axis windows (--x-range A:B)");

    api::PeaksQuery summary = q;
    summary.summary_only = true;
    summary.selection.traces = {1};
    summary.rt = 1.0;
    summary.integrate = {{0.9, 1.1}};
    summary.x_range = {{1.1, 0.9}};
    auto s = analyze::analyze_peaks(d, d.file, summary, {});
    ASSERT_TRUE(s) << message(s.error());
    const auto& a = s->chromatograms[0];
    EXPECT_TRUE(a.peaks.empty());
    EXPECT_EQ(a.peak_count, 1u);
    ASSERT_TRUE(a.picked && a.picked->peak);
    EXPECT_NEAR(a.picked->peak->rt_min, 1.0, 0.002);
    ASSERT_EQ(a.manual.size(), 2u);
    EXPECT_EQ(a.manual[0].area, a.manual[1].area); // an x_range window in either order
}

} // namespace
} // namespace tarnwhistle::quant::bands

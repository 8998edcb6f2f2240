// Extraction and peak analysis on files opened through their readers: mzML written by the test
// and the real ChemStation and mzML samples. A run read in 1, 2 or 8 chunks gives the same
// chromatograms.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "chrom/chemstation_format.hpp"
#include "core/error.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/oracle.hpp"
#include "mzml/format.hpp"
#include "mzml/test_support.hpp"
#include "quant/analyze.hpp"
#include "quant/extract.hpp"

namespace tarnwhistle::quant {
namespace {

namespace mt = mzml::testing;

const std::string kSamples = TW_SAMPLES_DIR;

struct Opened {
    core::DatasetPtr dataset;
    core::FileInfo info;
};

Opened open_with(const core::FormatPtr& format, const std::string& path) {
    auto d = format->open_path(path);
    EXPECT_TRUE(d) << (d ? "" : core::error::display_error(d.error()));
    if (!d) return {};
    auto info = (*d)->info();
    EXPECT_TRUE(info);
    return {std::move(*d), std::move(*info)};
}

// 2400 MS1 spectra, one every 0.005 min, with a Gaussian at m/z 524.26 around 6 min.
std::string gaussian_run(const core::testing::TempDir& dir) {
    mt::DocumentSpec doc;
    for (std::size_t i = 0; i < 2400; ++i) {
        mt::SpectrumSpec s;
        s.id = fmt::format("scan={}", i + 1);
        s.rt_minutes = i * 0.005;
        const double apex = 1000 * std::exp(-0.5 * std::pow((i * 0.005 - 6.0) / 0.05, 2));
        const std::vector<double> mz{200.0, 524.2599, 524.2601, 800.0 + (i % 7)};
        const std::vector<double> in{10.0 + i % 5, apex, apex / 2, 3};
        s.points = mz.size();
        s.arrays.push_back({"MS:1000514", "m/z array", "MS:1000523", "MS:1000576",
                            mt::base64(mt::le_values<double>(mz)), std::nullopt, ""});
        s.arrays.push_back({"MS:1000515", "intensity array", "MS:1000521", "MS:1000574",
                            mt::base64(mt::zlib(mt::le_values<float>(in))), std::nullopt, ""});
        doc.spectra.push_back(std::move(s));
    }
    return dir.write("gauss.mzML", mt::build_mzml(doc));
}

void expect_same(const extract::ChromatogramSet& a, const extract::ChromatogramSet& b,
                 std::uint64_t chunks) {
    EXPECT_EQ(a.spectra_read, b.spectra_read) << chunks;
    ASSERT_EQ(a.chromatograms.size(), b.chromatograms.size());
    for (std::size_t k = 0; k < a.chromatograms.size(); ++k) {
        EXPECT_EQ(a.chromatograms[k].rt_min, b.chromatograms[k].rt_min) << chunks;
        EXPECT_EQ(a.chromatograms[k].intensity, b.chromatograms[k].intensity) << chunks;
        EXPECT_EQ(a.chromatograms[k].notes, b.chromatograms[k].notes) << chunks;
    }
}

// The chromatograms of one query read in 1, 2 and 8 chunks, each further chunk with a data set
// the format opens again.
void check_chunks(const core::FormatPtr& format, const std::string& path,
                  const api::ChromatogramSelection& selection) {
    const Opened o = open_with(format, path);
    ASSERT_TRUE(o.dataset);
    api::ChromatogramQuery q;
    q.selection = selection;
    q.max_points = 20000;
    auto one = extract::extract_chromatograms(*o.dataset, o.info, q, {});
    ASSERT_TRUE(one) << core::error::display_error(one.error());
    EXPECT_GT(one->spectra_read, 0u);
    for (std::uint64_t chunks : {2u, 8u}) {
        extract::ExtractionContext ctx;
        ctx.opener = [&]() { return format->open_path(path); };
        ctx.chunks = chunks;
        auto many = extract::extract_chromatograms(*o.dataset, o.info, q, ctx);
        ASSERT_TRUE(many) << core::error::display_error(many.error());
        expect_same(*one, *many, chunks);
    }
}

TEST(Samples, BuiltMzmlInChunksAndItsPeak) {
    core::testing::TempDir dir;
    const std::string path = gaussian_run(dir);
    api::ChromatogramSelection s;
    s.tic = true;
    s.bpc = true;
    s.mz = {524.26, 200.0};
    check_chunks(mzml::mzml_format(), path, s);

    const Opened o = open_with(mzml::mzml_format(), path);
    api::PeaksQuery q;
    q.selection.mz = {524.26};
    q.rt = 6.0;
    auto report = analyze::analyze_peaks(*o.dataset, o.info, q, {});
    ASSERT_TRUE(report) << core::error::display_error(report.error());
    ASSERT_EQ(report->chromatograms.size(), 1u);
    const auto& a = report->chromatograms[0];
    ASSERT_EQ(a.peak_count, 1u);
    const auto& p = a.peaks[0];
    EXPECT_NEAR(p.rt_min, 6.0, 0.002);
    // Both points inside ±10 ppm: 1.5 × the Gaussian's area (f32 intensities).
    EXPECT_NEAR(p.area, 1500 * 0.05 * std::sqrt(2 * M_PI), 0.5);
    ASSERT_TRUE(a.picked && a.picked->peak);
    EXPECT_EQ(a.picked->peak->number, 1u);
}

TEST(Samples, RealFilesInChunks) {
    const std::string mzml_path = kSamples + "/ms/example.mzML";
    const std::string ms_path = kSamples + "/chrom/yellow.D/data.ms";
    TW_REQUIRE_ORACLE(std::filesystem::exists(mzml_path) && std::filesystem::exists(ms_path),
                      "the shared samples");
    api::ChromatogramSelection s;
    s.tic = true;
    s.bpc = true;
    s.mz = {445.12, 200.0};
    check_chunks(mzml::mzml_format(), mzml_path, s);
    check_chunks(chrom::chemstation_format(), ms_path, s);
}

TEST(Samples, ChemstationSignalsAsChromatograms) {
    const std::string fid = kSamples + "/chrom/yellow.D/FID1A.ch";
    const std::string dad = kSamples + "/chrom/brown.D/dad1A.ch";
    TW_REQUIRE_ORACLE(std::filesystem::exists(fid) && std::filesystem::exists(dad),
                      "the shared samples");
    for (const std::string& path : {fid, dad}) {
        const Opened o = open_with(chrom::chemstation_format(), path);
        ASSERT_TRUE(o.dataset);
        ASSERT_FALSE(o.info.traces.empty()) << path;
        api::PeaksQuery q;
        auto report = analyze::analyze_peaks(*o.dataset, o.info, q, {});
        ASSERT_TRUE(report) << core::error::display_error(report.error());
        ASSERT_EQ(report->chromatograms.size(), 1u) << path;
        const auto& a = report->chromatograms[0];
        EXPECT_EQ(a.kind, "trace");
        EXPECT_GT(a.points, 100u);
        EXPECT_GT(a.peak_count, 0u) << path;
        double percent = 0;
        for (const auto& p : a.peaks) {
            EXPECT_LE(p.start_min, p.rt_min);
            EXPECT_LE(p.rt_min, p.end_min);
            EXPECT_GT(p.area, 0);
            percent += p.area_percent;
        }
        EXPECT_NEAR(percent, 100, 1e-6);
    }
}

} // namespace
} // namespace tarnwhistle::quant

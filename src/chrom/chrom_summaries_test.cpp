// The variant rows the chromatography summarisers read from file summaries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chrom/chemstation_summary.hpp"
#include "chrom/chrom_summaries.hpp"

namespace tarnwhistle::chrom {
namespace {

using core::OutputKind;
using core::VariantKind;

// Rows as "kind|label|scope codes" for compact comparison.
std::vector<std::string> rows(const core::VariantFeatures& f) {
    std::vector<std::string> out;
    for (const auto& row : f.rows) {
        std::string codes;
        for (OutputKind k : row.codes)
            codes += std::to_string(static_cast<int>(k));
        out.push_back(std::to_string(static_cast<int>(row.kind)) + "|" + row.label + "|" + codes);
    }
    return out;
}

core::TraceInfo trace(double rate,
                      std::vector<std::pair<std::string, std::optional<std::string>>> channels,
                      core::ExtraMap extra = {}) {
    core::TraceInfo t;
    t.sample_rate_hz = rate;
    for (auto& [name, unit] : channels) {
        core::SignalChannelInfo c;
        c.name = name;
        c.unit = unit;
        t.channels.push_back(c);
    }
    t.extra = std::move(extra);
    return t;
}

TEST(ChromSummaries, AndiChrom) {
    core::FileInfo info;
    info.traces = {trace(1, {{"a", "Volts"}}), trace(1, {{"b", "Volts"}, {"c", std::nullopt}})};
    info.notes = {"x", "netCDF file without ANDI template attributes: y",
                  "the scan variables "
                  "could not be read"};
    const auto f = summarise_andi_chrom(info);
    EXPECT_EQ(rows(f),
              (std::vector<std::string>{"0|no template revision|023", "6|chromatography template|3",
                                        "9|unit Volts|", "8|netCDF without ANDI attributes|0"}));
    ASSERT_EQ(f.undecoded.size(), 2u);
    EXPECT_EQ(f.undecoded[0].detail, "netCDF file without ANDI template attributes: y");
    info.spectra.emplace_back();
    info.format_version.emplace("1.0.1");
    EXPECT_EQ(rows(summarise_andi_chrom(info))[1], "6|mass-spectrometry template|23");
    EXPECT_EQ(andi_chrom_spec().corpus_rows.size(), 12u);
}

TEST(ChromSummaries, Chromeleon) {
    core::FileInfo info;
    info.format_version.emplace("7.2.10 SR5");
    core::ExtraMap field;
    field["spectral_field"] = nullptr;
    field["encoding"] = "PtsLDiff";
    info.traces = {trace(20, {{"time", "min"}, {"signal", "mAU"}}),
                   trace(20, {{"signal", "mAU"}}, field), trace(0, {{"x", std::nullopt}}),
                   trace(2.5, {}, {{"module", "DC-6000"}})};
    core::TableInfo table;
    table.name = "vendor_peaks";
    table.extra["results_versions"] = core::json::Array{1, 2};
    info.tables = {table};
    info.notes = {"stored results of 3 injections"};
    const auto f = summarise_chromeleon(info);
    EXPECT_EQ(rows(f), (std::vector<std::string>{"2|Chromeleon 7.2|03", "6|20 Hz signal in mAU|3",
                                                 "4|PtsLDiff|3", "6|20 Hz 3D field in mAU|3",
                                                 "6|irregular signal in no unit|3",
                                                 "6|2.5 Hz signal in no unit|3", "3|DC-6000|",
                                                 "0|stored results 1|4", "0|stored results 2|4"}));
    ASSERT_EQ(f.calibrations.size(), 1u);
    ASSERT_EQ(f.undecoded.size(), 1u);
    EXPECT_EQ(f.undecoded[0].structure, "stored integration results");
}

TEST(ChromSummaries, ChemStationEmpowerOpenLabShimadzu) {
    core::FileInfo cs;
    cs.traces = {
        trace(
            1, {},
            {{"file_type", "LC data file"}, {"software", "Rev. C.01.07"}, {"encoding", "float64"}}),
        trace(1, {}, {{"encoding", "float64"}})};
    EXPECT_EQ(rows(summarise_chemstation(cs)),
              (std::vector<std::string>{"4|float64|3", "7|LC DATA FILE|", "2|ChemStation 1|"}));

    core::FileInfo arw;
    EXPECT_EQ(summarise_empower_arw(arw).assumed.size(), 1u);
    arw.traces = {trace(
        0, {}, {{"line_ending", "CR"}, {"headerless", "true"}, {"one_field_per_line", true}})};
    EXPECT_EQ(rows(summarise_empower_arw(arw)),
              (std::vector<std::string>{"6|2D, uneven times|3", "8|CR line endings|3",
                                        "6|one field per line|3"}));

    core::FileInfo ol;
    ol.format_version.emplace("179");
    ol.traces = {trace(1, {}, {{"software_version", "2.5.0.123"}, {"instrument", "G7117C"}})};
    core::TableInfo t;
    t.extra["software"] = "Agilent   OpenLab Data  Analysis";
    ol.tables = {t, core::TableInfo{}};
    ol.notes = {"the container has no part for DAD1B"};
    const auto olf = summarise_openlab_cds(ol);
    EXPECT_EQ(rows(olf), (std::vector<std::string>{
                             "0|signal 179|03", "3|G7117C|", "2|OpenLab CDS 2.5|",
                             "1|Agilent OpenLab Data Analysis|4", "9|vendor results (.rx)|4"}));
    ASSERT_EQ(olf.undecoded.size(), 1u);
    EXPECT_EQ(olf.undecoded[0].structure, "signals without a part");

    core::FileInfo sh;
    sh.traces = {trace(1, {}, {{"stream", "LC Raw Data/Chromatogram Ch1"}}),
                 trace(1, {}, {{"stream", "PDA 3D Raw Data"}, {"detector", "pda_max_plot"}}),
                 trace(1, {})};
    core::SpectraInfo gc;
    gc.name = "GC-MS";
    core::json::Object acquisitions;
    acquisitions.push_back("scan", 1);
    acquisitions.push_back("sim", 1);
    gc.extra["acquisitions"] = acquisitions;
    core::SpectraInfo lc;
    core::json::Object lc_acq;
    lc_acq.push_back("full scan", 1);
    lc.extra["acquisitions"] = lc_acq;
    sh.spectra = {gc, lc};
    sh.notes = {"values are the detector's stored integers"};
    const auto shf = summarise_shimadzu(sh);
    EXPECT_EQ(rows(shf), (std::vector<std::string>{"6|chromatogram in LC Raw Data|3",
                                                   "6|pda max plot in PDA 3D Raw Data|3",
                                                   "6|chromatogram in|3", "7|GC-MS scan|2",
                                                   "7|GC-MS sim|", "7|LC-MS full scan|"}));
    ASSERT_EQ(shf.calibrations.size(), 1u);
    EXPECT_EQ(shf.calibrations[0].status, core::CalibrationStatus::NotApplied);
    for (const core::FormatSpec* spec :
         {&chromeleon_spec(), &empower_arw_spec(), &openlab_cds_spec(), &shimadzu_spec()})
        EXPECT_EQ(spec->reader_confidence, core::ReaderConfidence::Medium) << spec->id;
}

} // namespace
} // namespace tarnwhistle::chrom

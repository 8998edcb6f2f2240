#include "plate/skanit.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "plate/vendor_rows_test_support.hpp"
#include "plate/vendors.hpp"

namespace tarnwhistle::plate::vendors::skanit {
namespace {

using testing::json_text;
using testing::sheet_of;

// A results worksheet: its date, its step name, then the given rows.
sheet::Sheet results(std::string name, const std::string& step,
                     const std::vector<std::string>& rows) {
    std::vector<std::string> lines = {"Measurement results", "", "03/05/2024 10:11:12", "", step};
    lines.insert(lines.end(), rows.begin(), rows.end());
    return sheet_of(std::move(name), lines);
}

const std::vector<std::string> kGrid = {"|1|2|3", "A|#0.1|#0.2|#0.3"};

std::vector<std::string> grid(const std::string& corner, std::vector<std::string> labels) {
    labels.push_back(corner + "|1|2|3");
    labels.push_back("A|#0.1|#0.2|#0.3");
    return labels;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* what;
    std::vector<sheet::Sheet> sheets;
    std::function<void(const PlateExport&)> check;
};

TEST(Skanit, WorksheetsToPlatesReadsAndLayouts) {
    const std::vector<Case> cases = {
        {"a photometric step: one absorbance read of Plate 1",
         {results("Photometric1", "Photometric1", grid("Abs", {"Plate 1", "Wavelength: 450 nm"}))},
         [](const PlateExport& e) {
             EXPECT_EQ(e.dialect, PlateDialect::Skanit);
             ASSERT_EQ(e.plates.size(), 1u);
             const ExportPlate& p = e.plates[0];
             EXPECT_EQ(p.name, "Plate 1");
             EXPECT_EQ(p.sheet, "Photometric1");
             EXPECT_EQ(p.header_row, 8u);
             EXPECT_EQ(p.acquired_at, "2024-03-05T10:11:12");
             ASSERT_EQ(p.reads.size(), 1u);
             const PlateRead& r = p.reads[0];
             EXPECT_EQ(r.label, "Photometric1 (Abs)");
             EXPECT_EQ(r.mode, ReadMode::Absorbance);
             EXPECT_EQ(r.mode_basis, ModeBasis::Stated);
             EXPECT_EQ(r.wavelength_nm, 450.0);
             EXPECT_EQ(r.unit, "Abs");
             EXPECT_EQ(json_text(r.settings, "step"), "Photometric1");
             EXPECT_EQ(p.values.size(), 3u);
         }},
        {"plate labels: scanning upwards, the sheet's first cell, and the previous grid's",
         {results("S1", "Photometric1",
                  join(grid("Abs", {"Wavelength: 450 nm"}),
                       grid("Abs", {"Wavelength: 450 nm", "Excitation: 1"})))},
         [](const PlateExport& e) {
             ASSERT_EQ(e.plates.size(), 1u);
             EXPECT_EQ(e.plates[0].name, "Measurement results");
             EXPECT_EQ(e.plates[0].reads.size(), 1u);
             EXPECT_EQ(e.plates[0].values.size(), 6u); // two grids, one read
         }},
        {"a ratio step that begins photometric is measured; an average step is calculated",
         {results("S1", "Photometric1", grid("Abs", {"Plate 1", "Wavelength: 450 nm"})),
          results("S2", "Photometric1 - Blank subtraction ratio",
                  grid("Abs", {"Plate 1", "Wavelength: 600 nm"})),
          results("S3", "Average of blanks", grid("Abs", {"Plate 1"})),
          results("S4", "Average of blanks", grid("Abs", {"Plate 2"}))},
         [](const PlateExport& e) {
             ASSERT_EQ(e.plates.size(), 2u);
             const ExportPlate& p = e.plates[0];
             ASSERT_EQ(p.reads.size(), 3u);
             EXPECT_FALSE(p.reads[1].calculated);
             EXPECT_EQ(p.reads[1].mode, ReadMode::Absorbance);
             EXPECT_TRUE(p.reads[2].calculated);
             EXPECT_EQ(p.reads[2].mode, ReadMode::Absorbance);
             EXPECT_EQ(p.reads[2].wavelength_nm, 600.0); // from the latest measured read
             EXPECT_FALSE(p.reads[2].unit);
             const PlateRead& lone = e.plates[1].reads[0];
             EXPECT_TRUE(lone.calculated);
             EXPECT_EQ(lone.mode, ReadMode::Unknown);
             EXPECT_EQ(lone.mode_basis, ModeBasis::Undetermined);
         }},
        {"fluorescence, luminescence and wavelength labels",
         {results("F", "Fluorometric1",
                  grid("RFU", {"Plate 1", "Excitation: 485 nm", "Emission: 535 nm"})),
          results("G", "Fluorometric2", grid("RFU", {"Plate 2", "Wavelength: 535 nm"})),
          results("L", "Luminometric1", grid("RLU", {"Plate 3", "Wavelength: 560 nm"})),
          results("Z", "Photometric9", grid("Abs", {"Plate 4", "Wavelength: 0 nm"})),
          results("N", "Photometric8", grid("", {"Plate 5", "Wavelength: n/a"}))},
         [](const PlateExport& e) {
             ASSERT_EQ(e.plates.size(), 5u);
             const PlateRead& f = e.plates[0].reads[0];
             EXPECT_EQ(f.mode, ReadMode::Fluorescence);
             EXPECT_EQ(f.excitation_nm, 485.0);
             EXPECT_EQ(f.emission_nm, 535.0);
             const PlateRead& g = e.plates[1].reads[0];
             EXPECT_FALSE(g.excitation_nm);
             EXPECT_EQ(g.emission_nm, 535.0);
             const PlateRead& l = e.plates[2].reads[0];
             EXPECT_EQ(l.mode, ReadMode::Luminescence);
             EXPECT_EQ(l.emission_nm, 560.0);
             EXPECT_FALSE(l.wavelength_nm);
             EXPECT_FALSE(e.plates[3].reads[0].wavelength_nm);
             EXPECT_FALSE(e.plates[4].reads[0].wavelength_nm);
             EXPECT_FALSE(e.plates[4].reads[0].unit);
         }},
        {"Sample grids set the layout of the current plate",
         {results("S0", "Photometric1",
                  join(grid("Sample", {}), grid("Abs", {"Plate 1", "Wavelength: 450 nm"}))),
          results("S1", "Photometric1",
                  join(join(grid("Abs", {"Plate 1", "Wavelength: 450 nm"}),
                            {"Plate 1", "Sample|1|2|10", "A|Un1|Un2|Std1"}),
                       grid("Sample", {})))},
         [](const PlateExport& e) {
             ASSERT_EQ(e.plates.size(), 1u);
             // The first worksheet's Sample grid came before any plate and was dropped; the
             // second worksheet's later grid replaced the first layout.
             const auto& layout = e.plates[0].extra.at("layout");
             core::json::Object expected;
             expected.push_back("A1", "0.1");
             expected.push_back("A2", "0.2");
             expected.push_back("A3", "0.3");
             EXPECT_EQ(layout, core::JsonValue(expected));
         }},
        {"information worksheets, run log and export fields",
         {sheet_of("General information",
                   {"Report generated with SW version|SkanIt Software 7.0.2 RE for Microplate "
                    "Readers RE, ver. 7.0.2",
                    "Single"}),
          sheet_of(
              "Session information",
              {"Session name|Assay A", "Execution time|2024-03-05 10:00:00", "Session name|Other"}),
          sheet_of("Instrument information", {"|Name|Multiskan SkyHigh|x", "Serial number|123"}),
          sheet_of("Run log", {"10:00|Started"}), sheet_of("Notes", {"Name|x"})},
         [](const PlateExport& e) {
             EXPECT_EQ(e.software_version, "7.0.2");
             EXPECT_EQ(e.experiment, "Assay A");
             EXPECT_EQ(e.acquired_at, "2024-03-05T10:00:00");
             EXPECT_EQ(e.model, "Multiskan SkyHigh");
             EXPECT_EQ(e.serial_number, "123");
             EXPECT_EQ(e.metadata.size(), 6u);
             EXPECT_EQ(e.metadata[0].first,
                       "General information / Report generated with SW version");
             core::json::Array run_log;
             run_log.emplace_back(core::json::Array{"10:00", "Started"});
             EXPECT_EQ(e.extra.at("run_log"), core::JsonValue(run_log));
             EXPECT_TRUE(e.extra.contains("instrument_information"));
             EXPECT_EQ(e.sheets_read,
                       (std::vector<std::string>{"General information", "Session information",
                                                 "Instrument information", "Run log"}));
             EXPECT_TRUE(e.plates.empty());
         }},
        {"layout definitions go to their plate, or to the only plate",
         {results("R", "Photometric1", grid("Abs", {"Plate 1", "Wavelength: 450 nm"})),
          sheet_of("Layout definitions", {"Name|Plate 2", "|1|2", "A|Un1|Un2", "|G|G", "|1|2"})},
         [](const PlateExport& e) {
             ASSERT_EQ(e.plates.size(), 1u);
             const auto* defs = e.plates[0].extra.at("layout_definitions").as_object();
             ASSERT_TRUE(defs);
             ASSERT_EQ(defs->size(), 3u);
             EXPECT_EQ((*defs)[0].key, "Conc/Dil");
             EXPECT_EQ((*defs)[1].key, "Group");
             EXPECT_EQ((*defs)[2].key, "Sample");
             EXPECT_EQ(e.sheets_read.back(), "Layout definitions");
         }},
        {"with two plates a layout of a third is dropped",
         {results("R", "Photometric1",
                  join(grid("Abs", {"Plate 1", "Wavelength: 450 nm"}),
                       grid("Abs", {"Plate 3", "Wavelength: 450 nm"}))),
          sheet_of("Layout definitions", {"Name|Plate 2", "|1|2", "A|Un1|Un2"})},
         [](const PlateExport& e) {
             ASSERT_EQ(e.plates.size(), 2u);
             EXPECT_EQ(e.plates[1].name, "Plate 3");
             EXPECT_FALSE(e.plates[0].extra.contains("layout_definitions"));
             EXPECT_FALSE(e.plates[1].extra.contains("layout_definitions"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto e = read_vendor_export(PlateDialect::Skanit, testing::workbook_of(c.sheets));
        ASSERT_TRUE(e);
        c.check(*e);
    }
}

} // namespace
} // namespace tarnwhistle::plate::vendors::skanit

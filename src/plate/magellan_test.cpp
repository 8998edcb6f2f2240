#include "plate/magellan.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "plate/vendor_rows_test_support.hpp"
#include "plate/vendors.hpp"

namespace tarnwhistle::plate::vendors::tecan {
namespace {

using testing::Cell;
using testing::json_number;

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kWells = {"A1|#0.1", "A2|#0.2", "B1|", "H12|OVER"};

const std::vector<std::string> kFooter = {
    "",
    "Date of measurement: 2015-06-17/Time of measurement: 15:14:33",
    "Measurement 1:",
    "Measurement mode: Absorbance",
    "Measurement wavelength: 450 nm",
    "Number of flashes: 25",
    "Unit: OD",
};

PlateExport read(const std::vector<std::string>& lines) {
    return read_magellan_export(testing::workbook_of({testing::sheet_of("Sheet1", lines)}));
}

struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::function<void(const PlateExport&)> check;
};

TEST(Magellan, WellRowsValueColumnsAndFooter) {
    const std::vector<Case> cases = {
        {"one endpoint read with its footer",
         join(join({"Well positions|Raw data"}, kWells), kFooter),
         [](const PlateExport& e) {
             EXPECT_EQ(e.dialect, PlateDialect::TecanMagellan);
             EXPECT_EQ(e.sheets_read, std::vector<std::string>{"Sheet1"});
             ASSERT_EQ(e.plates.size(), 1u);
             const ExportPlate& p = e.plates[0];
             EXPECT_EQ(p.name, "Plate 1");
             EXPECT_EQ(p.sheet, "Sheet1");
             EXPECT_EQ(p.header_row, 1u);
             EXPECT_EQ(p.read_type, ReadType::Endpoint);
             ASSERT_EQ(p.reads.size(), 1u);
             const PlateRead& r = p.reads[0];
             EXPECT_EQ(r.label, "Raw data");
             EXPECT_EQ(r.mode, ReadMode::Absorbance);
             EXPECT_EQ(r.mode_basis, ModeBasis::Stated);
             EXPECT_EQ(r.wavelength_nm, 450.0);
             EXPECT_EQ(r.unit, "OD");
             EXPECT_EQ(json_number(r.settings, "flashes"), 25.0);
             ASSERT_EQ(p.values.size(), 3u);
             EXPECT_EQ(p.values[2].text, "OVER");
             ASSERT_GE(e.metadata.size(), 2u);
             EXPECT_EQ(e.metadata[0],
                       (std::pair<std::string, std::string>{"Date of measurement", "2015-06-17"}));
             EXPECT_EQ(e.metadata[1],
                       (std::pair<std::string, std::string>{"Time of measurement", "15:14:33"}));
             EXPECT_EQ(e.metadata.size(), 2u); // section keys stay out of the metadata
             EXPECT_EQ(e.acquired_at, "2015-06-17T15:14:33");
             EXPECT_EQ(p.acquired_at, e.acquired_at);
             const auto* lines = e.extra.at("metadata_lines").as_array();
             ASSERT_TRUE(lines);
             EXPECT_EQ(lines->size(), 6u);
         }},
        {"a date without a time part",
         join({"Well positions|Raw data", "A1|1"}, {"Date of measurement: 2015-06-17"}),
         [](const PlateExport& e) {
             EXPECT_EQ(e.metadata[1],
                       (std::pair<std::string, std::string>{"Time of measurement", ""}));
             EXPECT_EQ(e.acquired_raw, "2015-06-17");
         }},
        {"a kinetic run: time and temperature rows under the header",
         {"Well positions|#1|#2|#3", "|0s|60s|120s",
          "|25.0\xC2\xB0"
          "C|25.5\xC2\xB0"
          "C|26 C",
          "A1|#1|#2|#3", "Date of measurement: 2015-06-17"},
         [](const PlateExport& e) {
             const ExportPlate& p = e.plates[0];
             EXPECT_EQ(p.read_type, ReadType::Kinetic);
             EXPECT_EQ(testing::cells_of(p),
                       (std::vector<Cell>{{0, 0, 0, 1}, {0, 0, 60, 2}, {0, 0, 120, 3}}));
             ASSERT_EQ(p.reads.size(), 3u);
             EXPECT_EQ(json_number(p.reads[1].settings, "temperature_c"), 25.5);
             EXPECT_EQ(json_number(p.reads[2].settings, "temperature_c"), 26.0);
             EXPECT_EQ(p.temperature_c, 25.0);
             EXPECT_EQ(p.reads[0].mode, ReadMode::Unknown);
             EXPECT_EQ(p.reads[0].mode_basis, ModeBasis::Undetermined);
         }},
        {"all times zero: endpoint; a time row with a well text is skipped",
         {"Well positions|a|b", "|0s|0s", "Time|10s|20s", "A1|#1|#2"},
         [](const PlateExport& e) {
             EXPECT_EQ(e.plates[0].read_type, ReadType::Endpoint);
             EXPECT_EQ(testing::cells_of(e.plates[0]),
                       (std::vector<Cell>{{0, 0, NAN, 1}, {0, 0, NAN, 2}}));
             EXPECT_EQ(e.extra.at("metadata_lines"), core::json::Array{});
         }},
        {"sections by column; fluorescence drops the measurement wavelength",
         {"Well positions|One|Two|Three", "A1|#1|#2|#3",
          "Measurement 1:", "Measurement mode: Fluorescence Top", "Excitation wavelength: 485 nm",
          "Emission wavelength: 535 nm", "Measurement wavelength: 485 nm",
          "Measurement 2:", "Luminescence",
          "Meas. temperature: Two: 30.5 \xC2\xB0"
          "C",
          "Meas. temperature: 25.3 \xC2\xB0"
          "C"},
         [](const PlateExport& e) {
             const ExportPlate& p = e.plates[0];
             ASSERT_EQ(p.reads.size(), 3u);
             EXPECT_EQ(p.reads[0].mode, ReadMode::Fluorescence);
             EXPECT_EQ(p.reads[0].excitation_nm, 485.0);
             EXPECT_EQ(p.reads[0].emission_nm, 535.0);
             EXPECT_FALSE(p.reads[0].wavelength_nm);
             EXPECT_EQ(p.reads[1].mode, ReadMode::Luminescence);
             EXPECT_EQ(json_number(p.reads[1].settings, "temperature_c"), 30.5);
             EXPECT_EQ(p.temperature_c, 30.5);
             EXPECT_EQ(p.reads[2].mode, ReadMode::Fluorescence); // the first section again
             EXPECT_FALSE(p.reads[0].settings.contains("temperature_c"));
         }},
        {"the plate description names the plate and declares its wells",
         {"Well positions|x", "A1|1", "Plate Description: Greiner 96 Flat Transparent [GRE96ft]"},
         [](const PlateExport& e) {
             const ExportPlate& p = e.plates[0];
             EXPECT_EQ(p.name, "GRE96ft");
             EXPECT_EQ(p.plate_type, "Greiner 96 Flat Transparent [GRE96ft]");
             EXPECT_EQ(p.declared_well_count, 96u);
             EXPECT_EQ(e.metadata[0].first, "Plate Description");
         }},
        {"a plate definition file alone",
         {"Well positions|x", "A1|1", "Plate definition file: GRE384fw.pdfx"},
         [](const PlateExport& e) {
             EXPECT_EQ(e.plates[0].name, "GRE384fw");
             EXPECT_EQ(e.plates[0].declared_well_count, 384u);
             EXPECT_TRUE(e.metadata.empty());
         }},
        {"user and device stand above the serial number",
         {"Well positions|x", "A1|1", "Jane", "infinite M200", "Instrument serial number: 1234",
          "C:\\Methods\\Assay.wsp", "MyMethod.MTH", "a/b/Other.mth/", "x/.mth"},
         [](const PlateExport& e) {
             EXPECT_EQ(e.operator_name, "Jane");
             EXPECT_EQ(e.model, "infinite M200");
             EXPECT_EQ(e.serial_number, "1234");
             EXPECT_FALSE(e.experiment);
             EXPECT_EQ(e.protocol, "MyMethod.MTH");
             const std::vector<std::pair<std::string, std::string>> expected = {
                 {"Instrument serial number", "1234"}, {"User", "Jane"},
                 {"Device", "infinite M200"},          {"Workspace path", "C:\\Methods\\Assay.wsp"},
                 {"Method", "MyMethod.MTH"},           {"Method path", "a/b/Other.mth/"}};
             EXPECT_EQ(e.metadata, expected);
         }},
        {"the serial number as the first footer line sets only the serial",
         {"Well positions|x", "A1|1", "Instrument serial number: 99", "Assay.WSP"},
         [](const PlateExport& e) {
             EXPECT_EQ(e.serial_number, "99");
             EXPECT_FALSE(e.operator_name);
             EXPECT_EQ(e.experiment, "Assay.WSP");
         }},
        {"a plate column with two names",
         {"Plate|Well positions|x", "P1|A1|#1", "P2|A1|#2", "P1|A2|#3"},
         [](const PlateExport& e) {
             const ExportPlate& p = e.plates[0];
             EXPECT_EQ(p.name, "P1");
             EXPECT_EQ(p.values.size(), 3u);
             EXPECT_EQ(p.extra.at("plates"), (core::json::Array{"P1", "P2"}));
         }},
        {"no Well positions header: row 0 and column 0",
         {"Well|Abs", "A1|#1", "B1|#2"},
         [](const PlateExport& e) {
             const ExportPlate& p = e.plates[0];
             ASSERT_EQ(p.reads.size(), 1u);
             EXPECT_EQ(p.reads[0].label, "Abs");
             EXPECT_EQ(p.values.size(), 2u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(read(c.lines));
    }
}

TEST(Magellan, ChoosesTheWorksheetWithTheHeader) {
    const PlateExport e = read_magellan_export(
        testing::workbook_of({testing::sheet_of("Notes", {"nothing"}),
                              testing::sheet_of("Data", {"", "Well positions|x", "A1|#5"})}));
    EXPECT_EQ(e.sheets_read, std::vector<std::string>{"Data"});
    EXPECT_EQ(e.plates[0].header_row, 2u);
    EXPECT_EQ(e.plates[0].values.size(), 1u);
}

} // namespace
} // namespace tarnwhistle::plate::vendors::tecan

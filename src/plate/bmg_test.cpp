#include "plate/bmg.hpp"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "plate/csv_sheet_test_support.hpp"

namespace tarnwhistle::plate::vendors::bmg {
namespace {

using plate::testing::csv_sheet;
using plate::testing::sheet_set;

struct Case {
    const char* name;
    std::vector<sheet::Sheet> sheets;
    std::function<void(const PlateExport&, const ExportPlate&)> check;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class BmgExport : public ::testing::TestWithParam<Case> {};

TEST_P(BmgExport, Reads) {
    const PlateExport e = read_bmg_export(sheet_set(GetParam().sheets), false);
    EXPECT_EQ(e.dialect, PlateDialect::BmgMars);
    ASSERT_EQ(e.plates.size(), 1u);
    GetParam().check(e, e.plates[0]);
}

// The values of one read as (row, column, time, wavelength, value), in recorded order.
using Point =
    std::tuple<std::uint32_t, std::uint32_t, std::optional<double>, std::optional<double>, double>;
std::vector<Point> points(const ExportPlate& p, std::uint32_t read) {
    std::vector<Point> out;
    for (const PlateValue& v : p.values) {
        if (v.read == read) out.emplace_back(v.row, v.column, v.time_s, v.wavelength_nm, v.value);
    }
    return out;
}

const char* const kHeader = "User: Ann,Path: C:\\Program Files\\BMG\\CLARIOstar\\User\\Data,Test "
                            "run no.: 7\nTest name: Assay,Date: 2024-03-05,Time: 13:25:45\n";

std::string with_header(std::string_view body) {
    return std::string(kHeader) + std::string(body);
}

const std::string kGrid = ",1,2\nA,1,2\nB,3,4\n";

const std::vector<Case> kCases = {
    {"the Microplate sheet is read, with the protocol sheet",
     {csv_sheet(with_header("Table\n"), "Table End point"),
      csv_sheet(with_header("Raw Data (450)\n" + kGrid), "Microplate End point"),
      csv_sheet("Microplate name:,Greiner 96 F-bottom\nUser:,Ann\nLonely\nShaking,double orbital",
                "Protocol Information")},
     [](const PlateExport& e, const ExportPlate& p) {
         EXPECT_EQ(e.sheets_read,
                   (std::vector<std::string>{"Microplate End point", "Protocol Information"}));
         EXPECT_EQ(p.sheet, "Microplate End point");
         EXPECT_EQ(p.plate_type, "Greiner 96 F-bottom");
         EXPECT_EQ(p.declared_well_count, 96u);
         const core::JsonValue& protocol = e.extra.at("protocol");
         ASSERT_NE(protocol.as_object(), nullptr);
         EXPECT_EQ(protocol.as_object()->size(), 2u); // no User entry, no single-cell row
         EXPECT_NE(protocol.as_object()->find("Shaking"), nullptr);
         EXPECT_EQ(p.values.size(), 4u);
         EXPECT_EQ(p.header_row, 4u);
     }},
    {"a plate name of 100 wells declares no count",
     {csv_sheet(with_header(kGrid)),
      csv_sheet("Microplate name,100 well plate", "Protocol Information")},
     [](const PlateExport&, const ExportPlate& p) {
         EXPECT_EQ(p.plate_type, "100 well plate");
         EXPECT_EQ(p.declared_well_count, std::nullopt);
     }},
    {"header fields, instrument and date",
     {csv_sheet(with_header("ID1: P-7,ID2: x ,ID3:\n" + std::string(65, 'k') +
                            ": long\nEmpty:\nFluorescence (FI)\nRaw Data (485/520)\n" + kGrid))},
     [](const PlateExport& e, const ExportPlate& p) {
         EXPECT_EQ(e.model, "CLARIOstar");
         EXPECT_EQ(e.operator_name, "Ann");
         EXPECT_EQ(e.protocol, "Assay");
         EXPECT_EQ(e.acquired_at, "2024-03-05T13:25:45");
         EXPECT_EQ(p.acquired_at, e.acquired_at);
         EXPECT_EQ((std::pair{p.name, p.barcode}),
                   (std::pair{std::string("P-7"), std::optional<std::string>("P-7")}));
         EXPECT_EQ(p.extra.at("id2"), core::JsonValue("x"));
         EXPECT_FALSE(p.extra.contains("id3"));
         EXPECT_EQ(p.extra.at("test_run"), core::JsonValue("7"));
         const auto has = [&](std::string_view key) {
             return std::any_of(e.metadata.begin(), e.metadata.end(),
                                [&](const auto& kv) { return kv.first == key; });
         };
         EXPECT_TRUE(has("Empty"));
         EXPECT_FALSE(has(std::string(65, 'k')));
         EXPECT_EQ(e.metadata.back(),
                   (std::pair<std::string, std::string>{"Read mode", "Fluorescence (FI)"}));
         ASSERT_EQ(p.reads.size(), 1u);
         EXPECT_EQ(p.reads[0].mode, ReadMode::Fluorescence);
         EXPECT_EQ(p.reads[0].mode_basis, ModeBasis::Stated);
     }},
    {"paths through MARS or SMART Control, or without BMG, name no instrument; no ID1 is Plate 1",
     {csv_sheet("User: A,Path: D:\\bmg\\Smart Control\\x\nTest name: T\n" + kGrid + kGrid)},
     [](const PlateExport& e, const ExportPlate& p) {
         EXPECT_EQ(e.model, std::nullopt);
         EXPECT_EQ(p.name, "Plate 1");
         EXPECT_EQ(p.barcode, std::nullopt);
         // The header lines label the first grid; nothing labels the second.
         ASSERT_EQ(p.reads.size(), 2u);
         EXPECT_EQ(p.reads[0].label, "Test name: T");
         EXPECT_EQ(p.reads[1].label, "Unlabelled matrix");
         EXPECT_TRUE(p.reads[1].calculated);
         EXPECT_EQ(p.reads[1].mode_basis, ModeBasis::Undetermined);
     }},
    {"a Well Row table: row letters a and AA, a blank row skipped, Average ends it",
     {csv_sheet(with_header("Absorbance\nWell Row,Well Col,Content,1. Raw Data (450)\n"
                            "A,1,Blank B,0.1\n\nA,2,Sample X1,0.2\na,3,,0.3\nAA,4,,0.4\n"
                            "Average,,,9\nB,1,,5"))},
     [](const PlateExport&, const ExportPlate& p) {
         EXPECT_EQ(p.extra.at("export_view"), core::JsonValue("table"));
         EXPECT_EQ(p.read_type, ReadType::Endpoint);
         ASSERT_EQ(p.reads.size(), 1u);
         EXPECT_EQ(p.reads[0].wavelength_nm, 450.0);
         EXPECT_EQ(points(p, 0), (std::vector<Point>{{0, 0, {}, {}, 0.1},
                                                     {0, 1, {}, {}, 0.2},
                                                     {26, 2, {}, {}, 0.3},
                                                     {26, 3, {}, {}, 0.4}}));
         const auto* layout = p.extra.at("layout").as_object();
         ASSERT_NE(layout, nullptr);
         const auto* content = layout->find("Content")->as_object();
         ASSERT_NE(content, nullptr);
         EXPECT_EQ(*content->find("A1"), core::JsonValue("Blank B"));
         EXPECT_EQ(*content->find("A2"), core::JsonValue("Sample X1"));
         EXPECT_EQ(p.header_row, 4u);
     }},
    {"a time axis in seconds; one Raw Data title over three columns",
     {csv_sheet(with_header("Fluorescence\nWell,Raw Data (485/520),,\nTime [s],0,30,60\n"
                            "A1,1,2,3\nB2,4,5,6\n"))},
     [](const PlateExport&, const ExportPlate& p) {
         EXPECT_EQ(p.read_type, ReadType::Kinetic);
         ASSERT_EQ(p.reads.size(), 1u);
         EXPECT_EQ(points(p, 0), (std::vector<Point>{{0, 0, 0.0, {}, 1},
                                                     {0, 0, 30.0, {}, 2},
                                                     {0, 0, 60.0, {}, 3},
                                                     {1, 1, 0.0, {}, 4},
                                                     {1, 1, 30.0, {}, 5},
                                                     {1, 1, 60.0, {}, 6}}));
     }},
    {"a time axis of durations",
     {csv_sheet(with_header("Well,Raw Data\nTime,0 min,1 min 30 s\nA1,1,2\n"))},
     [](const PlateExport&, const ExportPlate& p) {
         EXPECT_EQ(points(p, 0), (std::vector<Point>{{0, 0, 0.0, {}, 1}, {0, 0, 90.0, {}, 2}}));
     }},
    {"bare numbers under Time without a unit are no axis",
     {csv_sheet(with_header("Well,Raw Data\nTime,0,30\nA1,1,2\n"))},
     [](const PlateExport&, const ExportPlate& p) {
         EXPECT_TRUE(p.values.empty());
         EXPECT_TRUE(p.reads.empty());
         EXPECT_EQ(p.header_row, std::nullopt);
         ASSERT_EQ(p.warnings.size(), 1u);
         EXPECT_EQ(p.warnings[0].code, "table_axis_not_decoded");
         EXPECT_EQ(p.warnings[0].message, "Plate 1: the table's second header line (\"Time\") is "
                                          "not a wavelength axis; its values are not read");
     }},
    {"a wavelength axis",
     {csv_sheet(with_header("Absorbance\nWell,2. Raw Data (Abs Spectrum),\nWavelength [nm],400,x\n"
                            "A1,0.5,0.6\n"))},
     [](const PlateExport&, const ExportPlate& p) {
         EXPECT_EQ(p.read_type, ReadType::Spectrum);
         EXPECT_EQ(p.reads.at(0).settings.at("scanned_wavelength"), core::JsonValue("absorbance"));
         EXPECT_EQ(points(p, 0), (std::vector<Point>{{0, 0, {}, 400.0, 0.5}, {0, 0, {}, {}, 0.6}}));
     }},
    {"a table header with nothing below it",
     {csv_sheet(with_header("Well,Raw Data\n"))},
     [](const PlateExport&, const ExportPlate& p) {
         ASSERT_EQ(p.warnings.size(), 1u);
         EXPECT_NE(p.warnings[0].message.find("line (\"\")"), std::string::npos);
     }},
    {"table titles: calculated columns, with and without Raw Data further on",
     {csv_sheet(with_header("Fluorescence (FI)\nWell,Raw Data (485/520),Blank corrected based on "
                            "Raw Data (485/520),3. \nA1,1,2,3\n"))},
     [](const PlateExport&, const ExportPlate& p) {
         ASSERT_EQ(p.reads.size(), 3u);
         EXPECT_FALSE(p.reads[0].calculated);
         EXPECT_TRUE(p.reads[1].calculated);
         EXPECT_EQ(p.reads[1].label, "Blank corrected based on Raw Data (485/520)");
         EXPECT_EQ(p.reads[1].mode, ReadMode::Fluorescence);
         EXPECT_EQ(p.reads[1].excitation_nm, 485.0);
         EXPECT_EQ(p.reads[1].unit, "RFU");
         EXPECT_TRUE(p.reads[1].settings.empty());
         EXPECT_EQ(p.reads[2].label, "Unlabelled column");
         EXPECT_EQ(p.reads[2].mode, ReadMode::Unknown);
     }},
    {"grids: a calculated read takes the raw read's mode; before it, none",
     {csv_sheet(with_header("Absorbance\nRatio\n" + kGrid + "Raw Data (450)\n" + kGrid +
                            "Blank corrected\n" + kGrid))},
     [](const PlateExport&, const ExportPlate& p) {
         ASSERT_EQ(p.reads.size(), 3u);
         EXPECT_EQ(p.reads[0].label, "Ratio");
         EXPECT_EQ(p.reads[0].mode_basis, ModeBasis::Undetermined);
         EXPECT_EQ(p.reads[2].mode, ReadMode::Absorbance);
         EXPECT_EQ(p.reads[2].mode_basis, ModeBasis::Stated);
         EXPECT_EQ(p.reads[2].wavelength_nm, 450.0);
         EXPECT_EQ(p.reads[2].unit, std::nullopt);
         EXPECT_TRUE(p.reads[2].calculated);
         EXPECT_EQ(p.values.size(), 12u);
     }},
    {"cycle lines give times; a later grid keeps the time; an unreadable cycle clears it",
     {csv_sheet(with_header("Cycle 1 (0 s)\nRaw Data (450)\n" + kGrid + "Cycle 2 (30 s)\n" +
                            "Raw Data (450)\n" + kGrid + "Raw Data (620)\n" + kGrid +
                            "Cycle 3 (soon)\nRaw Data (450)\n" + kGrid))},
     [](const PlateExport&, const ExportPlate& p) {
         EXPECT_EQ(p.read_type, ReadType::Kinetic);
         ASSERT_EQ(p.reads.size(), 2u);
         std::vector<std::optional<double>> times;
         for (const Point& pt : points(p, 0))
             times.push_back(std::get<2>(pt));
         EXPECT_EQ(times, (std::vector<std::optional<double>>{
                              0.0, 0.0, 0.0, 0.0, 30.0, 30.0, 30.0, 30.0, {}, {}, {}, {}}));
         EXPECT_EQ(std::get<2>(points(p, 1).front()), 30.0);
         ASSERT_EQ(p.warnings.size(), 1u);
         EXPECT_EQ(p.warnings[0].code, "cycle_time_not_read");
         EXPECT_NE(p.warnings[0].message.find("\"Cycle 3 (soon)\""), std::string::npos);
     }},
    {"one cycle line leaves the read end point",
     {csv_sheet(with_header("Cycle 1 (0 s)\nRaw Data (450)\n" + kGrid))},
     [](const PlateExport&, const ExportPlate& p) { EXPECT_EQ(p.read_type, ReadType::Endpoint); }},
    {"Content and Layout grids are layout blocks",
     {csv_sheet(with_header("Content\n,1,2\nA,S1,\nB,B , S2\nPlate: 1\nLayout\n" + kGrid +
                            "Raw Data (450)\n" + kGrid))},
     [](const PlateExport&, const ExportPlate& p) {
         EXPECT_EQ(p.values.size(), 4u);
         const auto* layout = p.extra.at("layout").as_object();
         ASSERT_NE(layout, nullptr);
         ASSERT_EQ(layout->size(), 2u);
         EXPECT_EQ((*layout)[0].key, "Content");
         const auto* content = (*layout)[0].value.as_object();
         ASSERT_EQ(content->size(), 3u);
         EXPECT_EQ(*content->find("B1"), core::JsonValue("B"));
         EXPECT_EQ(*content->find("B2"), core::JsonValue("S2"));
         EXPECT_EQ((*layout)[1].key, "Layout");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, BmgExport, ::testing::ValuesIn(kCases));

TEST(BmgExport, SmartControlIsOnlyRecorded) {
    const PlateExport e =
        read_bmg_export(sheet_set({csv_sheet(with_header("Raw Data (450)\n" + kGrid))}), true);
    EXPECT_EQ(e.dialect, PlateDialect::BmgSmartControl);
    EXPECT_EQ(e.plates.at(0).values.size(), 4u);
    EXPECT_TRUE(read_bmg_export(sheet_set({}), false).plates.empty());
}

} // namespace
} // namespace tarnwhistle::plate::vendors::bmg

// The vendor-report, method-text and number parsers of ChemStation folders on hand-written texts.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chrom/chemstation_crosscheck.hpp"
#include "chrom/chemstation_report.hpp"
#include "chrom/chemstation_text.hpp"
#include "core/json/writer.hpp"

namespace tarnwhistle::chrom {
namespace {

using namespace chemstation_report;
using Bytes = std::vector<std::uint8_t>;

TEST(ChemStationNumbers, FiniteDecimalsOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {" 1.5e3 ", 1500}, {"5.", 5},       {".5", 0.5},  {"-2", -2},    {"+7", 7},
        {"1,5", {}},       {"1.5 min", {}}, {"", {}},     {"NaN", {}},   {"inf", {}},
        {".", {}},         {"1e400", {}},   {"0x10", {}}, {"1 000", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_finite_f64(c.text), c.value) << c.text;
    const auto negative_zero = parse_finite_f64("-0");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(*negative_zero));
}

TEST(ChemStationText, SniffingDecoder) {
    EXPECT_EQ(decode_text(Bytes{0xFF, 0xFE, 0x41, 0, 0x42, 0}), "AB");
    EXPECT_EQ(decode_text(Bytes{0x41, 0, 0x42, 0}), "AB");
    EXPECT_EQ(decode_text(Bytes{}), "");
    EXPECT_EQ(decode_text(Bytes{'x', '\r', '\n', 'y', '\r'}), "x\ny");
    EXPECT_EQ(decode_text(Bytes{'a', 'b', 'c'}, 2), "ab\u2026");
    // Latin-1 even where the bytes would be UTF-8: the degree sign's two bytes are two characters.
    EXPECT_EQ(decode_text(Bytes{0xC2, 0xB0}), "\u00c2\u00b0");
    Bytes text(4096, 'a');
    for (int i = 0; i < 81; ++i)
        text[static_cast<std::size_t>(i) * 2 + 1] = 0x01;
    EXPECT_TRUE(decode_text(text));
    text[1001] = 0x01;
    EXPECT_FALSE(decode_text(text));
}

std::string method_json(std::string_view text) {
    const auto facts = parse_acq_method(text);
    return facts ? core::json::to_text(*facts) : "none";
}

TEST(ChemStationMethod, RecognisedLines) {
    struct Case {
        const char* text;
        const char* json;
    } cases[] = {
        {"INSTRUMENT CONTROL PARAMETERS: GC\n", "none"},
        {"INSTRUMENT CONTROL PARAMETERS: GC\nINSTRUMENT CONTROL PARAMETERS: LC\n"
         "Injection Volume 1 \u00b5L",
         R"({"instrument_name":"GC","injection_volume_ul":1.0,"file":"acqmeth.txt"})"},
        {"Oven Program On\n50 \u00b0C for 1 min\nthen 10 \u00b0C/min to 300 \u00b0C for 5 min\n\n"
         "Run Time 31 min\nMode Split\n",
         R"({"oven_program":[{"temperature_c":50.0,"hold_min":1.0},)"
         R"({"rate_c_per_min":10.0,"temperature_c":300.0,"hold_min":5.0}],"run_time_min":31.0,)"
         R"("file":"acqmeth.txt"})"},
        {"Oven Program On\nRun Time 10 min\n", R"({"run_time_min":10.0,"file":"acqmeth.txt"})"},
        // A ramp in Fahrenheit is no step: it ends the block and is read as any other line.
        {"Oven Program On\nthen 10 \u00b0F/min to 300 \u00b0C for 5 min\nRun Time 10 min\n",
         "none"},
        {"Front Inlet\nMode Split\nMode Splitless\n",
         R"({"inlet_mode":"Split","file":"acqmeth.txt"})"},
        {"Mode Split\n", "none"},
        {"Solvent Delay : 3.00 min\nLow Mass: 35\nHigh Mass: 500.5\nAcquistion Mode: Scan\n",
         R"({"solvent_delay_min":3.0,"low_mass":35.0,"high_mass":500.5,)"
         R"("ms_acquisition_mode":"Scan","file":"acqmeth.txt"})"},
        {"Solvent Delay : 3.00\n", "none"},
        {"Column #1\n\nHP-5MS 5% Phenyl Methyl Silox\nDim : 30 m x 250 \u00b5m x 0.25 \u00b5m\n",
         R"({"column":"HP-5MS 5% Phenyl Methyl Silox, 30 m x 250 µm x 0.25 µm",)"
         R"("file":"acqmeth.txt"})"},
        {"C:\\CHEM32\\1\\METHODS\\GC.M\r\nTUNE PARAMETERS for SN: US123\n",
         R"({"method_path":"C:\\CHEM32\\1\\METHODS\\GC.M","ms_serial":"US123",)"
         R"("file":"acqmeth.txt"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(method_json(c.text), c.json) << c.text;
    EXPECT_TRUE(is_celsius_unit("C"));
    EXPECT_TRUE(is_celsius_unit("\u00b0C"));
    EXPECT_FALSE(is_celsius_unit("\u00b0F"));
}

constexpr std::string_view kResultXml =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-16\"?>\n"
    "<ChemStationResult xmlns=\"urn:x\">"
    "<ModuleInformation>"
    "<Module><ModuleName>DAD</ModuleName><SerialNumber>DE1</SerialNumber>"
    "<FirmwareRevision>B.06</FirmwareRevision></Module>"
    "<Module><FirmwareRevision>A.01</FirmwareRevision></Module>"
    "<Module><PartNumber>G1315B</PartNumber></Module>"
    "</ModuleInformation>"
    "<Chromatograms><Signal><Description>DAD1 A, Sig=254,4 Ref=360,100</Description>"
    "<YUnits>mAU</YUnits>"
    "<IntegrationResults><Area>1</Area></IntegrationResults>"
    "<IntegrationResults><RetTime>1.5</RetTime><Area>10</Area><Height>4</Height>"
    "<TimeStart>1.4</TimeStart><TimeEnd>1.6</TimeEnd><BaselineStart>0</BaselineStart>"
    "<BaselineEnd>0.5</BaselineEnd><Symmetry>0.9</Symmetry></IntegrationResults>"
    "<IntegrationResults><RetTime>2.5</RetTime></IntegrationResults>"
    "</Signal>"
    "<Signal><IntegrationResults><RetTime>3</RetTime></IntegrationResults></Signal>"
    "<Signal><Description>DAD1 A</Description></Signal>"
    "</Chromatograms>"
    "<ResultsGroup>"
    "<Peak><SignalDesc>DAD1 A, x</SignalDesc><MeasRetTime>1.5000001</MeasRetTime>"
    "<PeakType>BV</PeakType><Name>caffeine</Name><Amount Unit=\"ng/\u00b5L\">2.5</Amount>"
    "<CompoundID>+12</CompoundID></Peak>"
    "<Peak><SignalDesc>DAD1 A</SignalDesc><MeasRetTime>2.500002</MeasRetTime>"
    "<CompoundID>-1</CompoundID></Peak>"
    "<Peak><SignalDesc>other</SignalDesc><MeasRetTime>1.5</MeasRetTime></Peak>"
    "</ResultsGroup></ChemStationResult>";

TEST(ChemStationResultXml, SignalsPeaksAndModules) {
    const auto tables = parse_result_xml(kResultXml);
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->size(), 3u);
    const VendorPeakTable& dad = (*tables)[0];
    EXPECT_EQ(dad.signal, "DAD1 A");
    EXPECT_EQ(dad.height_unit, "mAU");
    EXPECT_EQ(dad.area_unit, "mAU*s");
    // One result without a retention time, one results-group peak 2e-6 away from its peak.
    EXPECT_EQ(dad.skipped_rows, 2u);
    ASSERT_EQ(dad.peaks.size(), 2u);
    const VendorPeak& first = dad.peaks[0];
    EXPECT_EQ(first.peak, 2u);
    EXPECT_EQ(first.type, "BV");
    EXPECT_EQ(first.compound, "caffeine");
    EXPECT_EQ(first.amount, 2.5);
    EXPECT_EQ(first.amount_unit, "ng/\u00b5L");
    EXPECT_EQ(first.compound_id, 12u);
    EXPECT_EQ(first.baseline_end, 0.5);
    EXPECT_TRUE(std::isnan(dad.peaks[1].width_min));
    EXPECT_TRUE(std::isnan(dad.peaks[1].amount));
    EXPECT_EQ((*tables)[1].signal, "");
    EXPECT_FALSE((*tables)[1].area_unit);
    const auto modules = parse_result_modules(kResultXml);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].firmware, "B.06");
    EXPECT_EQ(modules[1].part_number, "G1315B");
}

TEST(ChemStationResultXml, RefusedDocuments) {
    for (const char* text :
         {"<!DOCTYPE ChemStationResult><ChemStationResult/>", "<Other/>", "not xml", ""}) {
        EXPECT_FALSE(parse_result_xml(text)) << text;
        EXPECT_TRUE(parse_result_modules(text).empty()) << text;
    }
    EXPECT_EQ(parse_result_xml("<ChemStationResult/>")->size(), 0u);
}

TEST(ChemStationResultXml, CompoundIdentifiers) {
    for (const auto& [id, expected] :
         std::vector<std::pair<std::string, std::optional<std::uint32_t>>>{
             {"+12", 12u},
             {"-1", {}},
             {"1.5", {}},
             {"4294967296", {}},
             {"4294967295", 4294967295u}}) {
        const std::string doc =
            "<ChemStationResult><Chromatograms><Signal><Description>S</Description>"
            "<IntegrationResults><RetTime>1</RetTime></IntegrationResults></Signal>"
            "</Chromatograms><ResultsGroup><Peak><SignalDesc>S</SignalDesc><MeasRetTime>1"
            "</MeasRetTime><CompoundID>" +
            id +
            "</CompoundID><Amount Unit=\"\">x</Amount></Peak></ResultsGroup>"
            "</ChemStationResult>";
        const auto tables = parse_result_xml(doc);
        ASSERT_TRUE(tables);
        const VendorPeak& peak = (*tables)[0].peaks[0];
        EXPECT_EQ(peak.compound_id, expected) << id;
        EXPECT_FALSE(peak.amount_unit);
        EXPECT_TRUE(std::isnan(peak.amount));
    }
}

// Cells left-aligned in fixed-width columns, as the printed report sets them.
std::string fixed(const std::vector<std::string>& cells) {
    static constexpr std::size_t kWidths[] = {5, 8, 5, 8, 11, 11, 9, 11};
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += cells[i] + std::string(kWidths[i] - cells[i].size(), ' ');
    return line + "\r\n";
}

const std::string kReportTxt =
    "|---|---|---|\n"
    "Signal 1: DAD1 A, Sig=254,4 Ref=360,100\r\n\r\n" +
    fixed({"Peak", "RetTime", "Type", "Width", "Area", "Height", "Area", "Name"}) +
    fixed({"#", "[min]", "", "[min]", "[mAU*s]", "[mAU]", "%", ""}) +
    "----|-------|----|-------|----------|----------|--------|----------|\r\n" +
    fixed({"1", "1.234", "BB", "0.0500", "10.0", "4.0", "25.0", "caffeine"}) +
    fixed({"+2", "2.000", "VV", "0.0600", "30.0", "8.0", "75.0"}) + fixed({"3.0", "3.000", "BB"}) +
    fixed({"4", "-", "BB"}) + "Totals :    40.0\r\n" +
    "Signal 2 VWD1 A\r\n"
    "Peak RetTime Area/Height\n"
    "  #   [min]\n"
    "----|-------|-----------|\n"
    "   1   5.000     1.0\n";

TEST(ChemStationReportTxt, TablesUnderSeparators) {
    const auto tables = parse_report_txt(kReportTxt);
    ASSERT_EQ(tables.size(), 2u);
    const VendorPeakTable& a = tables[0];
    EXPECT_EQ(a.source, "Report.TXT");
    EXPECT_EQ(a.signal, "DAD1 A");
    EXPECT_EQ(a.columns,
              (std::vector<std::string>{"Peak #", "RetTime [min]", "Type", "Width [min]",
                                        "Area [mAU*s]", "Height [mAU]", "Area %", "Name"}));
    EXPECT_EQ(a.area_unit, "mAU*s");
    EXPECT_EQ(a.height_unit, "mAU");
    ASSERT_EQ(a.peaks.size(), 2u);
    EXPECT_EQ(a.skipped_rows, 2u);
    EXPECT_EQ(a.peaks[0].compound, "caffeine");
    EXPECT_EQ(a.peaks[0].area_pct, 25.0);
    EXPECT_EQ(a.peaks[1].peak, 2u);
    EXPECT_EQ(a.peaks[1].type, "VV");
    EXPECT_FALSE(a.peaks[1].compound);
    EXPECT_TRUE(std::isnan(a.peaks[1].amount));
    // "Signal 2 VWD1 A" has no colon: the signal carries over; Area/Height is no area column.
    const VendorPeakTable& b = tables[1];
    EXPECT_EQ(b.signal, "DAD1 A");
    EXPECT_FALSE(b.area_unit);
    ASSERT_EQ(b.peaks.size(), 1u);
    EXPECT_TRUE(std::isnan(b.peaks[0].area));
}

TEST(ChemStationReportTxt, ColumnsCountCharactersNotBytes) {
    // Six two-byte characters before the peak column: counted in bytes, the labels would slide.
    const auto tables = parse_report_txt("x\n\u00b5\u00b5\u00b5\u00b5\u00b5\u00b5  Peak  RetTime\n"
                                         "              [min]\n"
                                         "-------|-----|---------|\n"
                                         "abcdef  3     7.5\n");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].columns, (std::vector<std::string>{"\u00b5\u00b5\u00b5\u00b5\u00b5\u00b5",
                                                           "Peak", "RetTime [min]"}));
    ASSERT_EQ(tables[0].peaks.size(), 1u);
    EXPECT_EQ(tables[0].peaks[0].peak, 3u);
    EXPECT_EQ(tables[0].peaks[0].rt_min, 7.5);
    // An indented separator is none; one on the first two lines starts no table.
    EXPECT_TRUE(parse_report_txt(" |---|---|---|\nA|B|C|\n#|b|c|\n").empty());
    EXPECT_TRUE(parse_report_txt("a\n|---|---|---|\n1|2|3|\n").empty());
}

TEST(ChemStationResultsCsv, Sections) {
    const std::string_view text =
        "Header=,Peak,R.T.\n"
        "[INT TIC: C:\\DATA\\RUN1.D\\data.ms]\n"
        "1=,1,2.0\n"
        "Header=,\"Peak\",R.T.,First,Max,Last,PK  TY,PK TY,Area,Height,Pct Total\n"
        "1=,1,5.123,10,12,14,x,BB,100,20,50\n"
        "2=,2,x,1,2,3\n"
        "Header =,ignored\n"
        "3=,3,6.5\n"
        "[Sample Info]\n"
        "4=,4,7.0\n"
        "Header=,Peak,R.T.\n"
        "5=,+5,8.0\n";
    const auto tables = parse_results_csv(text);
    ASSERT_EQ(tables.size(), 1u);
    const VendorPeakTable& t = tables[0];
    EXPECT_EQ(t.signal, "TIC: C:\\DATA\\RUN1.D\\data.ms");
    EXPECT_EQ(t.columns, (std::vector<std::string>{"Peak", "R.T."}));
    EXPECT_EQ(t.skipped_rows, 1u);
    ASSERT_EQ(t.peaks.size(), 3u);
    EXPECT_EQ(t.peaks[0].max_scan, 12u);
    // Labels are reduced to single blanks, so "PK  TY" is the first "PK TY" column.
    EXPECT_EQ(t.peaks[0].type, "x");
    EXPECT_EQ(t.peaks[0].area_pct, 50);
    EXPECT_FALSE(t.peaks[1].first_scan);
    EXPECT_TRUE(std::isnan(t.peaks[1].area));
    EXPECT_EQ(t.peaks[2].peak, 5u);
    EXPECT_EQ(split_csv_fields(""), (std::vector<std::string>{""}));
    EXPECT_EQ(split_csv_fields("a,"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(split_csv_fields("\"x,y\",\"a\"\"b\""), (std::vector<std::string>{"x,y", "ab"}));
    EXPECT_EQ(bracket_unit("Area [ mAU*s ]"), "mAU*s");
    EXPECT_FALSE(bracket_unit("Area [ ]"));
    EXPECT_FALSE(bracket_unit("Area ]["));
}

TEST(ChemStationCrossCheck, FlaggedPeakTypes) {
    for (const auto& [type, flagged] :
         std::vector<std::pair<const char*, bool>>{{"", false},
                                                   {"B", false},
                                                   {"BB", false},
                                                   {"BV  ", false},
                                                   {"BVA", true},
                                                   {"BB S", true},
                                                   {"\u00b5\u00b5", false},
                                                   {"\u00b5\u00b5\u00b5", true}})
        EXPECT_EQ(peak_type_has_flags(type), flagged) << type;
}

} // namespace
} // namespace tarnwhistle::chrom

#include "plate/envision_sections.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "plate/csv_sheet_test_support.hpp"

namespace tarnwhistle::plate::vendors::envision {
namespace {

using plate::testing::csv_sheet;

struct Case {
    const char* name;
    const char* text;
    std::function<void(const EnvisionSections&, const PlateExport&)> check;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class Sections : public ::testing::TestWithParam<Case> {};

TEST_P(Sections, ScanAndFinish) {
    const sheet::Sheet s = csv_sheet(GetParam().text);
    PlateExport e;
    EnvisionSections sections = scan_sections(s.rows, e);
    ASSERT_EQ(sections.row_kinds.size(), s.rows.size());
    finish_sections(sections, e);
    GetParam().check(sections, e);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::vector<Case> kCases = {
    {"headings and row kinds",
     "Plate information,x\n1,2\nInstrument:\nSerial number,,42\nLabels\nResults for Alpha 1\n,1,2\n"
     "Protocol information\nA,B\n",
     [](const EnvisionSections& s, const PlateExport& e) {
         EXPECT_EQ(s.row_kinds,
                   (std::vector<bool>{false, false, true, true, true, false, false, true, true}));
         // The result rows stay in the Instrument section: their pairs still reach it.
         EXPECT_EQ(e.metadata, (Pairs{{"Instrument Serial number", "42"}, {"Instrument 1", "2"}}));
         EXPECT_EQ(e.serial_number, "42");
         EXPECT_EQ(s.protocol, (Pairs{{"A", "B"}}));
         EXPECT_EQ(e.model, "EnVision");
     }},
    {"exported with: the version everywhere, the metadata pair in the Instrument section",
     "Exported with EnVision 9.8\nInstrument:\nNickname,,Bench\nExported with EnVision 9.9\n",
     [](const EnvisionSections&, const PlateExport& e) {
         EXPECT_EQ(e.software_version, "9.9");
         EXPECT_EQ(e.metadata, (Pairs{{"Instrument Nickname", "Bench"},
                                      {"Exported with", "Exported with EnVision 9.9"},
                                      {"Nickname", "Bench"}}));
     }},
    {"basic assay information, protocol, plate type and formulas",
     "Basic assay information\nProtocol Name: ,,,,My protocol\nSerial#: ,,,,=\"1051017\"\n"
     "Assay Started: ,,,,8/22/2023 10:54:07 AM\nPlate type:\nName of the plate type,,384 Opti\n"
     "Number of the wells in the plate,,+384\nNumber of the wells in the plate,,96\n"
     "Calculations:\n Formula index,,Calc 1\nFormula name,,Ratio\nFormula,,A / B\n"
     "Formula index,,Calc 1\nFormula,,second\nFormula,,orphan\nFormula index,,Calc 2\n"
     "Formula,,=\"\"\nFormula,,C * 2\n",
     [](const EnvisionSections& s, const PlateExport& e) {
         EXPECT_EQ(e.protocol, "My protocol");
         EXPECT_EQ(e.serial_number, "1051017");
         EXPECT_EQ(s.declared_well_count, 384u);
         EXPECT_EQ(s.plate_type, "384 Opti");
         EXPECT_EQ(s.formulas,
                   (std::map<std::string, std::string>{{"Calc 1", "A / B"}, {"Calc 2", "C * 2"}}));
         const auto* protocol = e.extra.at("protocol").as_array();
         ASSERT_NE(protocol, nullptr);
         EXPECT_EQ(protocol->size(), 3u);
         EXPECT_FALSE(e.extra.contains("labels"));
         EXPECT_FALSE(e.extra.contains("auto_export"));
     }},
    {"labels, filters and flashes",
     "Labels:\nExc. filter,,X320\nEms. filter,,M665\n2nd ems. filter,,M615\nNumber of flashes,,"
     "50\nExc. filter,,other\n\nFilters:\nX320,,1\nFilter type,,Excitation\n"
     "Description,,X320 CWL=320nm BW=75nm\nUsed with\nLast edited,,x\nFactory preset,,No\n\n"
     "M665,,2\nFilter type,,Emission\nDescription,,Emission filter 665 CWL=665nm BW=8.5nm\n"
     "Used with\nLast edited,,x\nFactory preset,,No\n\n"
     "M615,,3\nFilter type,,Emission\nDescription,,no markers\nUsed with\nLast edited,,x\n"
     "Factory preset,,No\n\nFar,,4\nFilter type,,Emission\na\nb\nc\nd\ne\nf\n"
     "Description,,CWL=1\nInstrument:\nM615,,5\nFilter type,,Emission\nDescription,,CWL=999\n",
     [](const EnvisionSections& s, const PlateExport& e) {
         EXPECT_EQ(s.label_name, "Exc. filter");
         EXPECT_EQ(s.excitation_nm, 320.0);
         EXPECT_EQ(s.bandwidth_nm, 75.0);
         EXPECT_EQ(s.emission_nm, 665.0);
         EXPECT_EQ(s.second_emission_nm, std::nullopt); // its description has no CWL=
         EXPECT_EQ(s.filters.at("M665").bandwidth_nm, 8.5);
         EXPECT_EQ(s.filters.at("Far").centre_nm, std::nullopt); // eight rows below: outside
         EXPECT_FALSE(s.filters.at("M615").centre_nm); // blocks after "Instrument" are not read
         EXPECT_EQ(s.flashes, 50.0);
         EXPECT_EQ(e.extra.at("labels").as_array()->size(), 5u);
     }},
    {"a later Filters section replaces the filters",
     "Filters:\nA,,1\nFilter type,,Excitation\nDescription,,CWL=1\nFilters:\nB,,1\n"
     "Filter type,,Excitation\nDescription,,CWL=2\nLabels:\nLabel name,,Alpha 1\nExc. filter,,B\n",
     [](const EnvisionSections& s, const PlateExport&) {
         EXPECT_EQ(s.filters.size(), 1u);
         EXPECT_EQ(s.excitation_nm, 2.0);
         EXPECT_EQ(s.label_name, "Alpha 1");
     }},
    {"place plate information at the end",
     "Auto export parameters:\nplace plate INFORMATION at,,Append to end\n"
     "Place plate information at,,Start of plate\n",
     [](const EnvisionSections& s, const PlateExport& e) {
         EXPECT_TRUE(s.end_of_plate);
         ASSERT_EQ(e.notes.size(), 1u);
         EXPECT_EQ(e.notes[0], "the export places each plate's information after its data "
                               "(`Place plate information at: End of plate`)");
     }},
    {"start of plate; an empty export still has its protocol section",
     "Auto export parameters:\nPlace plate information at,,Start of plate\n",
     [](const EnvisionSections& s, const PlateExport& e) {
         EXPECT_FALSE(s.end_of_plate);
         EXPECT_TRUE(e.notes.empty());
         EXPECT_EQ(e.extra.at("protocol"), core::JsonValue(core::json::Array{}));
         EXPECT_TRUE(e.extra.contains("auto_export"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Sections, ::testing::ValuesIn(kCases));

TEST(EnvisionSections, WellCounts) {
    for (const auto& [value, want] :
         std::vector<std::pair<const char*, std::optional<std::uint32_t>>>{
             {"+384", 384u},
             {"384", 384u},
             {"384.0", std::nullopt},
             {"-384", std::nullopt},
             {"=\"\"", std::nullopt},
             {"4294967296", std::nullopt},
             {"++384", std::nullopt}}) {
        PlateExport e;
        const sheet::Sheet s =
            csv_sheet(std::string("Protocol:\nNumber of the wells in the plate,,") + value + "\n");
        EnvisionSections sections = scan_sections(s.rows, e);
        finish_sections(sections, e);
        EXPECT_EQ(sections.declared_well_count, want) << value;
    }
}

} // namespace
} // namespace tarnwhistle::plate::vendors::envision

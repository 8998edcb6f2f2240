#include "plate/tecan_csv.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "plate/vendor_rows_test_support.hpp"

namespace tarnwhistle::plate::vendors::tecan_csv {
namespace {

using testing::Cell;
using testing::json_number;
using testing::json_text;

// The rows after a short export header, read as the dispatcher reads them: from the first "List
// of actions" or table header row.
ExportPlate read(const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"Application: Tecan i-control", "Device: infinite 200Pro", "",
                                      "List of actions in this measurement script:"};
    lines.insert(lines.end(), body.begin(), body.end());
    const sheet::Sheet s = testing::sheet_of("", lines);
    std::size_t start = s.rows.size();
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        const std::string f =
            sheet::cell_text_trimmed(s.rows[r].empty() ? sheet::SheetCell{} : s.rows[r][0]);
        if (f.starts_with("List of actions") || f.starts_with("Cycle Nr") || f == "<>") {
            start = r;
            break;
        }
    }
    ExportPlate plate = model::new_plate(std::nullopt, std::nullopt, std::nullopt);
    read_tecan_csv(s, model::find_grids(s.rows), start, plate);
    return plate;
}

const std::vector<std::string> kGrid = {"<>|1|2|3", "A|#0.1|#0.2|#0.3", "B|1|2|3"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* what;
    std::vector<std::string> body;
    std::function<void(const ExportPlate&)> check;
};

TEST(TecanCsv, SettingsBlocksTablesAndValues) {
    const std::vector<Case> cases = {
        {"a settings block names the read of the grid under its title",
         join({"Mode|Absorbance", "Name|Label1", "Measurement wavelength|600|nm",
               "Number of flashes|25", "Settle time|100|ms", "", "Label1"},
              kGrid),
         [](const ExportPlate& p) {
             ASSERT_EQ(p.reads.size(), 1u);
             const PlateRead& r = p.reads[0];
             EXPECT_EQ(r.label, "Label1");
             EXPECT_EQ(r.mode, ReadMode::Absorbance);
             EXPECT_EQ(r.mode_basis, ModeBasis::Stated);
             EXPECT_EQ(r.wavelength_nm, 600.0);
             EXPECT_EQ(r.unit, "OD");
             EXPECT_EQ(json_text(r.settings, "mode"), "Absorbance");
             EXPECT_EQ(json_number(r.settings, "wavelength_nm"), 600.0);
             EXPECT_EQ(json_number(r.settings, "flashes"), 25.0);
             EXPECT_EQ(json_number(r.settings, "settle_time_ms"), 100.0);
             EXPECT_EQ(r.settings.size(), 4u);
             EXPECT_EQ(p.values.size(), 6u);
             EXPECT_EQ(p.header_row, 12u);
             EXPECT_EQ(p.read_type, ReadType::Endpoint);
         }},
        {"units: nm dropped, gain mode, micro sign and Greek mu, unknown units kept",
         join({"Mode|Fluorescence Top Reading", "Excitation wavelength|485|nm", "Gain|80|Manual",
               "Shaking|5|rpm", "Integration time|20|\xC2\xB5s", "Lag time|0|\xCE\xBCs",
               "Z-Position|20000|\xC2\xB5m", "Bandwidth|9|Nm", ""},
              kGrid),
         [](const ExportPlate& p) {
             ASSERT_EQ(p.reads.size(), 1u);
             const core::ExtraMap& s = p.reads[0].settings;
             EXPECT_EQ(json_number(s, "excitation_nm"), 485.0);
             EXPECT_FALSE(s.contains("excitation_nm_unit"));
             EXPECT_EQ(p.reads[0].excitation_nm, 485.0);
             EXPECT_EQ(json_number(s, "gain"), 80.0);
             EXPECT_EQ(json_text(s, "gain_mode"), "Manual");
             EXPECT_EQ(json_number(s, "Shaking"), 5.0);
             EXPECT_EQ(json_text(s, "Shaking_unit"), "rpm");
             EXPECT_EQ(json_number(s, "integration_time_us"), 20.0);
             EXPECT_EQ(json_number(s, "lag_time_us"), 0.0);
             EXPECT_EQ(json_number(s, "z_position_um"), 20000.0);
             // Units are matched exactly: "Nm" is not "nm".
             EXPECT_EQ(json_number(s, "bandwidth_nm"), 9.0);
             EXPECT_EQ(json_text(s, "bandwidth_nm_unit"), "Nm");
             EXPECT_EQ(p.reads[0].mode, ReadMode::Fluorescence);
             EXPECT_EQ(p.reads[0].unit, "RFU");
         }},
        {"blocks pair with tables in order; a title with a colon gives the section title",
         join(join({"Mode|Absorbance", "Wavelength|450", "", "Mode|Luminescence", "", "Label1"},
                   kGrid),
              join({"", "Label2: 450 nm"}, join(kGrid, join({""}, kGrid)))),
         [](const ExportPlate& p) {
             ASSERT_EQ(p.reads.size(), 3u);
             EXPECT_EQ(p.reads[0].label, "Label1");
             EXPECT_EQ(p.reads[0].mode, ReadMode::Absorbance);
             EXPECT_EQ(p.reads[1].label, "Label2");
             EXPECT_EQ(p.reads[1].mode, ReadMode::Luminescence);
             EXPECT_EQ(p.reads[1].unit, "RLU");
             EXPECT_EQ(json_text(p.reads[1].settings, "section_title"), "Label2: 450 nm");
             EXPECT_FALSE(p.reads[0].settings.contains("section_title"));
             EXPECT_EQ(p.reads[2].label, "Read 3");
             EXPECT_EQ(p.reads[2].mode, ReadMode::Unknown);
             EXPECT_EQ(p.reads[2].mode_basis, ModeBasis::Undetermined);
             EXPECT_EQ(p.reads[2].unit, "RFU");
             EXPECT_EQ(p.values.size(), 18u);
         }},
        {"a title claims the block of its name before earlier unnamed ones",
         join({"Mode|Absorbance", "", "Mode|Fluorescence", "Name|Green", "", "Green"}, kGrid),
         [](const ExportPlate& p) {
             ASSERT_EQ(p.reads.size(), 1u);
             EXPECT_EQ(p.reads[0].mode, ReadMode::Fluorescence);
         }},
        {"a mode line without a mode and a wavelength give absorbance from the settings",
         join({"Mode", "Wavelength|405", ""}, kGrid),
         [](const ExportPlate& p) {
             ASSERT_EQ(p.reads.size(), 1u);
             EXPECT_EQ(p.reads[0].mode, ReadMode::Absorbance);
             EXPECT_EQ(p.reads[0].mode_basis, ModeBasis::Settings);
             EXPECT_EQ(p.reads[0].wavelength_nm, 405.0);
             EXPECT_FALSE(p.reads[0].settings.contains("mode"));
         }},
        {"Mode Kinetic makes no read but marks the plate kinetic",
         join({"Mode|kinetic", "Kinetic cycles|5", ""}, kGrid),
         [](const ExportPlate& p) {
             EXPECT_EQ(p.read_type, ReadType::Kinetic);
             ASSERT_EQ(p.reads.size(), 1u);
             EXPECT_EQ(p.reads[0].label, "Read 1");
         }},
        {"a Kinetic Cycles line marks the plate kinetic",
         join({"Mode|Absorbance", "Kinetic Cycles|3", ""}, kGrid),
         [](const ExportPlate& p) {
             EXPECT_EQ(p.read_type, ReadType::Kinetic);
             EXPECT_EQ(json_number(p.reads[0].settings, "kinetic_cycles"), 3.0);
         }},
        {"temperatures and start time",
         join({"Start Time:|'2023-05-04 10:00", "Temperature:|25.1", "Temperature control|30",
               "Temperature:|25.3"},
              kGrid),
         [](const ExportPlate& p) {
             EXPECT_EQ(p.temperature_c, 25.1);
             EXPECT_EQ(testing::json_numbers(p.extra, "temperatures_c"),
                       (std::vector<double>{25.1, 25.3}));
             EXPECT_EQ(json_text(p.extra, "start_time"), "2023-05-04 10:00");
         }},
        {"a single temperature gives no list",
         join({"Temperature:|25.1 \xC2\xB0"
               "C",
               "Temperature:|37"},
              kGrid),
         [](const ExportPlate& p) {
             EXPECT_EQ(p.temperature_c, 37.0);
             EXPECT_FALSE(p.extra.contains("temperatures_c"));
         }},
        {"cycles in rows: a text row ends the table, an empty time leaves values untimed",
         {"Mode|Absorbance", "",
          "Cycle Nr.|Time [s]|Temp. [\xC2\xB0"
          "C]|A1|B2",
          "#1|#0|#25|#0.5|#0.6", "#2||#25.5|#0.7", "End Time|x|x|#9|#9", "#3|#60|#26|#1|#1"},
         [](const ExportPlate& p) {
             EXPECT_EQ(p.read_type, ReadType::Kinetic);
             const double n = NAN;
             EXPECT_EQ(testing::cells_of(p),
                       (std::vector<Cell>{{0, 0, 0, 0.5}, {1, 1, 0, 0.6}, {0, 0, n, 0.7}}));
             EXPECT_EQ(testing::json_numbers(p.extra, "kinetic_temperatures_c"),
                       (std::vector<double>{25, 25.5}));
         }},
        {"a kinetic table whose first row is text records nothing",
         {"Cycle Nr.|Time [s]|A1", "Mean|1|2"},
         [](const ExportPlate& p) {
             EXPECT_TRUE(p.values.empty());
             EXPECT_EQ(p.read_type, ReadType::Kinetic);
             EXPECT_EQ(p.reads.size(), 1u);
         }},
        {"cycles in columns go to the kinetic table reader",
         {"Cycle Nr.|1|2", "Time [s]|0|30", "A1|#1|#2"},
         [](const ExportPlate& p) {
             EXPECT_EQ(testing::cells_of(p), (std::vector<Cell>{{0, 0, 0, 1}, {0, 0, 30, 2}}));
             EXPECT_EQ(p.read_type, ReadType::Kinetic);
         }},
        {"a <> table that is no grid: a value list, or nothing",
         {"Mode|Luminescence", "", "<>|Value", "A1|#10", "", "H12|#20", "Mean|#15", "B1|#1", "",
          "<>|Other", "A1|#5"},
         [](const ExportPlate& p) {
             EXPECT_EQ(testing::cells_of(p),
                       (std::vector<Cell>{{0, 0, NAN, 10}, {7, 11, NAN, 20}}));
             ASSERT_EQ(p.reads.size(), 2u);
             EXPECT_EQ(p.reads[1].label, "Read 2");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(read(c.body));
    }
}

} // namespace
} // namespace tarnwhistle::plate::vendors::tecan_csv

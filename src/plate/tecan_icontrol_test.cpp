#include "plate/tecan_icontrol.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "plate/vendor_rows_test_support.hpp"

namespace tarnwhistle::plate::vendors::tecan {
namespace {

using testing::Cell;
using testing::json_number;
using testing::json_text;

std::vector<std::string> grid96() {
    std::vector<std::string> lines = {"<>|1|2|3|4|5|6|7|8|9|10|11|12"};
    for (char r = 'A'; r <= 'H'; ++r) {
        std::string line(1, r);
        for (int c = 1; c <= 12; ++c)
            line += "|#" + std::to_string((r - 'A') * 12 + c);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Result {
    ExportPlate plate;
    std::vector<std::string> notes;
};

// Two header lines above the body, then the reader from the first "Label:" row.
Result read(const std::vector<std::string>& body) {
    const sheet::Sheet s = testing::sheet_of(
        "", join({"Application: Tecan i-control , 2.0.10.0", "Device: infinite 200Pro"}, body));
    std::size_t start = s.rows.size();
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        if (!s.rows[r].empty() && sheet::cell_text_trimmed(s.rows[r][0]).starts_with("Label:")) {
            start = r;
            break;
        }
    }
    Result out{model::new_plate(std::nullopt, std::nullopt, std::nullopt), {}};
    read_icontrol_blocks(s, start, out.plate, out.notes);
    return out;
}

struct Case {
    const char* what;
    std::vector<std::string> body;
    std::function<void(const Result&)> check;
};

TEST(TecanIControl, LabelBlocks) {
    const std::vector<Case> cases = {
        {"an absorbance block over a 96-well grid",
         join({"Label: Label1", "Mode|Absorbance", "Measurement Wavelength|450|nm",
               "Number of Flashes|25", "Start Time:|'2024-03-05 14:02:07", ""},
              grid96()),
         [](const Result& r) {
             const ExportPlate& p = r.plate;
             ASSERT_EQ(p.reads.size(), 1u);
             const PlateRead& read = p.reads[0];
             EXPECT_EQ(read.label, "Label1");
             EXPECT_EQ(read.mode, ReadMode::Absorbance);
             EXPECT_EQ(read.mode_basis, ModeBasis::Stated);
             EXPECT_EQ(read.wavelength_nm, 450.0);
             EXPECT_EQ(read.unit, "OD");
             EXPECT_EQ(json_text(read.settings, "mode"), "Absorbance");
             EXPECT_EQ(json_number(read.settings, "wavelength_nm"), 450.0);
             EXPECT_EQ(json_number(read.settings, "flashes"), 25.0);
             EXPECT_EQ(json_text(read.settings, "start_time"), "2024-03-05 14:02:07");
             EXPECT_EQ(read.settings.size(), 4u);
             EXPECT_EQ(p.values.size(), 96u);
             EXPECT_EQ(p.header_row, 3u);
             EXPECT_EQ(p.read_type, ReadType::Endpoint);
             EXPECT_TRUE(r.notes.empty());
         }},
        {"German header lines",
         join({"Label: Fluo", "Modus|Fluoreszenz-Intensit\xC3\xA4t oben", "Anzahl der Blitze|10",
               "Ruhezeit|0|ms", "Bandbreite|9|nm", "Wellenl\xC3\xA4nge|485|nm", "Gain|100|Manual"},
              grid96()),
         [](const Result& r) {
             const core::ExtraMap& s = r.plate.reads[0].settings;
             EXPECT_EQ(json_number(s, "flashes"), 10.0);
             EXPECT_EQ(json_number(s, "settle_time_ms"), 0.0);
             EXPECT_EQ(json_number(s, "bandwidth_nm"), 9.0);
             EXPECT_EQ(json_number(s, "gain"), 100.0);
             EXPECT_EQ(json_text(s, "gain_unit"), "Manual");
             for (const char* key : {"flashes_unit", "settle_time_ms_unit", "bandwidth_nm_unit"})
                 EXPECT_FALSE(s.contains(key)) << key;
             EXPECT_EQ(r.plate.reads[0].mode, ReadMode::Fluorescence);
             // A fluorescence read keeps the stated wavelength it was given.
             EXPECT_EQ(r.plate.reads[0].wavelength_nm, 485.0);
         }},
        {"names are compared case-sensitively",
         join({"Label: L", "mode|Absorbance", "number of flashes|5"}, grid96()),
         [](const Result& r) {
             const PlateRead& read = r.plate.reads[0];
             EXPECT_EQ(read.mode, ReadMode::Unknown);
             EXPECT_EQ(json_text(read.settings, "mode"), "Absorbance");
             EXPECT_EQ(json_number(read.settings, "number of flashes"), 5.0);
         }},
        {"multiple reads per well: a pattern, or a border with its unit",
         join(join({"Label: A", "Multiple Reads per Well (Square)|3 x 3", ""}, grid96()),
              join({"Label: B", "Mehrfachmessungen pro Well (Rahmen)|500|\xC2\xB5m",
                    "Multiple Reads per Well (Circle|2"},
                   grid96())),
         [](const Result& r) {
             ASSERT_EQ(r.plate.reads.size(), 2u);
             const core::ExtraMap& a = r.plate.reads[0].settings;
             EXPECT_EQ(json_text(a, "multiple_reads_pattern"), "Square");
             EXPECT_EQ(json_text(a, "multiple_reads"), "3 x 3");
             EXPECT_EQ(json_text(a, "well_value"), "mean of the reads per well");
             const core::ExtraMap& b = r.plate.reads[1].settings;
             EXPECT_EQ(json_number(b, "multiple_reads_border"), 500.0);
             EXPECT_EQ(json_text(b, "multiple_reads_border_unit"), "\xC2\xB5m");
             EXPECT_FALSE(b.contains("well_value"));
             EXPECT_EQ(json_number(b, "Multiple Reads per Well (Circle"), 2.0);
             EXPECT_EQ(r.plate.values.size(), 192u);
         }},
        {"without mode or wavelength the mode is unknown, whatever the label says",
         join({"Label: Absorbance 600"}, grid96()),
         [](const Result& r) {
             EXPECT_EQ(r.plate.reads[0].mode, ReadMode::Unknown);
             EXPECT_EQ(r.plate.reads[0].mode_basis, ModeBasis::Undetermined);
             EXPECT_EQ(r.plate.reads[0].unit, "RFU");
         }},
        {"a wavelength without a mode gives absorbance from the settings",
         join({"Label: X", "Measurement Wavelength|600|nm"}, grid96()),
         [](const Result& r) {
             EXPECT_EQ(r.plate.reads[0].mode, ReadMode::Absorbance);
             EXPECT_EQ(r.plate.reads[0].mode_basis, ModeBasis::Settings);
         }},
        {"two blocks give two reads; the line is the first Label row's",
         join(join({"", "Label: One", "Mode|Luminescence"}, grid96()),
              join({"Label: Two", "Mode|Absorbance"}, grid96())),
         [](const Result& r) {
             ASSERT_EQ(r.plate.reads.size(), 2u);
             EXPECT_EQ(r.plate.reads[0].label, "One");
             EXPECT_EQ(r.plate.reads[0].unit, "RLU");
             EXPECT_EQ(r.plate.reads[1].label, "Two");
             EXPECT_EQ(r.plate.header_row, 4u);
             EXPECT_EQ(testing::cells_of(r.plate, 1).size(), 96u);
         }},
        {"several reads per well: means only, a warning for wells without one, the note once",
         {"Label: Multi",
          "Mode|Absorbance",
          "Kinetic Measurement",
          "Temperature: 25.3 \xC2\xB0"
          "C",
          "Cycles / Well|1|2",
          "A1|#1|#2",
          "Time [s]|#0|#60",
          "Temp [\xC2\xB0"
          "C]|#25|#26",
          "1;1|#0.1|#0.2",
          "Mean|#0.15|#0.25",
          "StDev|#0.01|#0.01",
          "Cycles / Well",
          "Note",
          "Cycles / Well|1|2",
          "A2|#1|#2",
          "1;1|#0.3|#0.4",
          "StDev|#0|#0",
          "",
          "Label: Again",
          "Zyklen / Well|1",
          "B1|#1",
          "Temp|#99",
          "Mittelwert|#7"},
         [](const Result& r) {
             const ExportPlate& p = r.plate;
             EXPECT_EQ(p.read_type, ReadType::Kinetic);
             EXPECT_EQ(testing::cells_of(p),
                       (std::vector<Cell>{{0, 0, 0, 0.15}, {0, 0, 60, 0.25}, {1, 0, NAN, 7}}));
             ASSERT_EQ(p.warnings.size(), 1u);
             EXPECT_EQ(p.warnings[0].code, "multiple_reads_without_mean");
             EXPECT_EQ(p.warnings[0].message,
                       "Plate 1: 1 well block(s) with several reads have no Mean line and were not "
                       "read (first: A2)");
             EXPECT_EQ(r.notes, (std::vector<std::string>{
                                    "several reads per well: each well's value is i-control's "
                                    "Mean of its read positions; the position readings and "
                                    "StDev are not returned"}));
             // The first block's table gave [25, 26]; the second block's replaced it.
             EXPECT_EQ(testing::json_numbers(p.extra, "kinetic_temperatures_c"),
                       (std::vector<double>{99}));
             EXPECT_EQ(p.temperature_c, 25.3);
             EXPECT_FALSE(p.extra.contains("temperatures_c"));
         }},
        {"a well list under Well / Mean stops at the first blank row",
         {"Label: List", "Mode|Fluorescence",
          "Temperature: 25.3 \xC2\xB0"
          "C|x",
          "Temperature: 26 \xC2\xB0"
          "C",
          "Well|Mittelwert|StDev", "A1|#5|#1", "A2|#6|#1", "", "A3|#7|#1"},
         [](const Result& r) {
             EXPECT_EQ(testing::cells_of(r.plate),
                       (std::vector<Cell>{{0, 0, NAN, 5}, {0, 1, NAN, 6}}));
             EXPECT_EQ(r.notes.size(), 1u);
             EXPECT_EQ(r.plate.temperature_c, 25.3);
             EXPECT_EQ(testing::json_numbers(r.plate.extra, "temperatures_c"),
                       (std::vector<double>{25.3, 26}));
         }},
        {"a kinetic table by columns",
         {"Label: Kin", "Kinetik - Messung", "Mode|Absorbance", "Cycle Nr.|1|2", "Time [s]|0|30",
          "Temp. [\xC2\xB0"
          "C]|#25|#25.5",
          "A1|#0.1|#0.2"},
         [](const Result& r) {
             EXPECT_EQ(r.plate.read_type, ReadType::Kinetic);
             EXPECT_EQ(testing::cells_of(r.plate),
                       (std::vector<Cell>{{0, 0, 0, 0.1}, {0, 0, 30, 0.2}}));
             EXPECT_EQ(testing::json_numbers(r.plate.extra, "kinetic_temperatures_c"),
                       (std::vector<double>{25, 25.5}));
         }},
        {"no Label row reads nothing",
         {"Mode|Absorbance"},
         [](const Result& r) {
             EXPECT_TRUE(r.plate.reads.empty());
             EXPECT_FALSE(r.plate.header_row);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(read(c.body));
    }
}

} // namespace
} // namespace tarnwhistle::plate::vendors::tecan

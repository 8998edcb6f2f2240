#include "plate/tecan_kinetic.hpp"

#include <gtest/gtest.h>

#include "plate/vendor_rows_test_support.hpp"

namespace tarnwhistle::plate::vendors::tecan {
namespace {

using testing::Cell;

struct Case {
    const char* what;
    std::vector<std::string> lines; // the header row first
    std::vector<Cell> values;
    std::vector<double> temperatures; // empty: no "kinetic_temperatures_c"
};

TEST(TecanCycleColumns, ReadsTimesTemperaturesAndWellRows) {
    const double n = NAN;
    const std::vector<Case> cases = {
        {"times, temperatures and two wells",
         {"Cycle Nr.|#1|#2|#3", "Time [s]|#0|#30|#60",
          "Temp. [\xC2\xB0"
          "C]|#25|#25.1|#25.2",
          "A1|#1|#2|#3", "A2|4|5|6"},
         {{0, 0, 0, 1}, {0, 0, 30, 2}, {0, 0, 60, 3}, {0, 1, 0, 4}, {0, 1, 30, 5}, {0, 1, 60, 6}},
         {25, 25.1, 25.2}},
        {"no time row and no temperature row",
         {"Cycle Nr.|1|2", "B3|#7|#8"},
         {{1, 2, n, 7}, {1, 2, n, 8}},
         {}},
        {"a time that is no number leaves that column untimed",
         {"Cycle Nr.|1|2|3", "Time [s]|0|x|#60", "A1|1|2|3"},
         {{0, 0, 0, 1}, {0, 0, n, 2}, {0, 0, 60, 3}},
         {}},
        {"temperatures keep only numbers; the last row wins",
         {"Cycle Nr.|1|2|3", "Temp|20|21|22", "Temp|#30|n/a|31", "A1|1"},
         {{0, 0, n, 1}},
         {30, 31}},
        {"a blank row is skipped, Mean ends the table",
         {"Cycle Nr.|1|2", "A1|1|2", "", "|", "A2|3|", "Mean|9|9", "A3|5|5"},
         {{0, 0, n, 1}, {0, 0, n, 2}, {0, 1, n, 3}},
         {}},
        {"a one-cell header reads nothing and leaves no temperatures",
         {"Cycle Nr.", "Temp|25", "A1|1|2"},
         {},
         {}},
        {"Temperature counts as Temp; lower-case time ends the table",
         {"Cycle Nr.|1", "Temperature|#37", "A1|#1", "time|0", "A2|#2"},
         {{0, 0, n, 1}},
         {37}},
        {"a later time row replaces every slot",
         {"Cycle Nr.|1|2", "Time|#5|#6", "A1|1|2", "Time|#7", "A2|3|4"},
         {{0, 0, 5, 1}, {0, 0, 6, 2}, {0, 1, 7, 3}, {0, 1, n, 4}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sheet::Sheet s = testing::sheet_of("", c.lines);
        ExportPlate plate = model::new_plate(std::nullopt, std::nullopt, std::nullopt);
        read_cycle_columns(s.rows, 0, s.rows.size(), plate, 0);
        EXPECT_EQ(testing::cells_of(plate), c.values);
        EXPECT_EQ(testing::json_numbers(plate.extra, "kinetic_temperatures_c"), c.temperatures);
        EXPECT_EQ(plate.extra.contains("kinetic_temperatures_c"), !c.temperatures.empty());
    }
}

TEST(TecanCycleColumns, StopsAtTheEndRow) {
    const sheet::Sheet s = testing::sheet_of("", {"Cycle Nr.|1", "A1|1", "A2|2", "A3|3"});
    ExportPlate plate = model::new_plate(std::nullopt, std::nullopt, std::nullopt);
    read_cycle_columns(s.rows, 0, 2, plate, 3);
    ASSERT_EQ(plate.values.size(), 1u);
    EXPECT_EQ(plate.values[0].read, 3u);
    read_cycle_columns(s.rows, 0, 99, plate, 3); // an end past the sheet is the sheet's end
    EXPECT_EQ(plate.values.size(), 4u);
}

} // namespace
} // namespace tarnwhistle::plate::vendors::tecan

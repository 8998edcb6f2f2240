#include "core/sheet/sheet.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace tarnwhistle::plate::sheet {
namespace {

TEST(CellText, ShowsCellsAsTheSheetDoes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        SheetCell cell;
        const char* text;
    };
    const Case cases[] = {
        {EmptyCell{}, ""},
        {TextCell{" a "}, " a "},
        {NumberCell{12}, "12"},
        {NumberCell{-3}, "-3"},
        {NumberCell{12.5}, "12.5"},
        {NumberCell{0.1 + 0.2}, "0.30000000000000004"},
        {NumberCell{1e15}, "1000000000000000"},
        {NumberCell{1e20}, "100000000000000000000"},
        {NumberCell{-0.0}, "-0"},
        {NumberCell{nan}, "NaN"},
        {NumberCell{-inf}, "-inf"},
        {DateTimeCell{0.5}, "12:00:00"},
        {DateTimeCell{0.25 + 1.0 / 86400}, "06:00:01"},
        {DateTimeCell{1}, "1899-12-31T00:00:00"},
        {DateTimeCell{61}, "1900-03-01T00:00:00"},
        {DateTimeCell{45000.5}, "2023-03-15T12:00:00"},
        {DateTimeCell{2958465}, "9999-12-31T00:00:00"},
        {DateTimeCell{2958466}, "2958466"},
        {DateTimeCell{-1}, "-1"},
        // Rounding up to a full day carries instead of showing 24:00:00.
        {DateTimeCell{45000.9999999}, "2023-03-16T00:00:00"},
        {DateTimeCell{0.9999999}, "00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.text) << c.text;
}

TEST(CellText, RowsSkipBlankCells) {
    const std::vector<SheetRow> rows = {
        {TextCell{"  A "}, EmptyCell{}, TextCell{"   "}, NumberCell{0}, DateTimeCell{0.5}},
        {},
    };
    EXPECT_EQ(cell_at(rows, 0), (std::vector<std::string>{"A", "0", "12:00:00"}));
    EXPECT_TRUE(cell_at(rows, 1).empty());
    EXPECT_TRUE(cell_at(rows, 7).empty());
}

TEST(FormatDateTime, SecondsAndCarries) {
    using datetime::format_date_time;
    EXPECT_EQ(format_date_time(2024, 2, 29, std::nullopt), "2024-02-29");
    EXPECT_EQ(format_date_time(2024, 2, 29, 30605.25), "2024-02-29T08:30:05.250");
    EXPECT_EQ(format_date_time(2024, 2, 29, 59.9996), "2024-02-29T00:01:00");
    EXPECT_EQ(format_date_time(2024, 2, 29, 86399.9999), "2024-03-01T00:00:00");
    EXPECT_EQ(format_date_time(2023, 12, 31, 86400), "2024-01-01T00:00:00");
}

} // namespace
} // namespace tarnwhistle::plate::sheet

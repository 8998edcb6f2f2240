#include "fcs/datetime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwhistle::fcs::datetime {
namespace {

std::string shown(const std::optional<Date>& d) {
    return d ? format_date(*d) : "none";
}

TEST(FcsDates, WriterSpellingsAndInvalidDays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"05-JAN-2020", "2020-01-05"},
        {" 05 jan 2020 ", "2020-01-05"},
        {"2020-Jan-05", "2020-01-05"},
        {"5-Jan-20", "2020-01-05"},
        {"5-Jan-70", "1970-01-05"},
        {"29-FEB-2000", "2000-02-29"},
        {"29-FEB-1900", "none"},
        {"31-APR-2021", "none"},
        {"13-05-2020", "2020-05-13"},
        {"05-13-2020", "none"},
        {"05-06-2020", "none"},
        {"2020-05-17", "none"},
        {"05-January-2020", "none"},
        {"05 - JAN - 2020", "none"},
        {"05-JAN", "none"},
        {"", "none"},
        {"05-JAN-99999999999", "none"},
        // GBK month names arrive one character per byte from a TEXT that is not UTF-8.
        {"05-\u00D2\u00BB\u00D4\u00C2-2020", "2020-01-05"},
        {"05-\u00CA\u00AE\u00B6\u00FE\u00D4\u00C2-2020", "2020-12-05"},
        {"05-\u4E00\u6708-2020", "none"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(shown(parse_date(text)), expected) << text;
}

TEST(FcsTimes, TicksFractionsAndRanges) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"10:20:30", "10:20:30"},
        {"7:05:09:30", "07:05:09.50"},
        {"7:05:09:05", "07:05:09.08"},
        {"7:05:09:59", "07:05:09.98"},
        {"10:20:30.250", "10:20:30.250"},
        {"9:5:3.5", "09:05:03.5"},
        {"10:20:30.", "none"},
        {"10:20:30:75", "10:20:30"},
        {"10:20:30:123", "10:20:30"},
        {"24:00:00", "none"},
        {"23:59:60", "23:59:60"},
        {"10:20", "none"},
        {"10::30", "none"},
        {"10:20:30.5x", "none"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_time(text).value_or("none"), expected) << text;
}

TEST(FcsDateTimes, YearFirstWithSpace) {
    const auto both = parse_date_time("2021-03-04 10:20:30");
    ASSERT_TRUE(both);
    EXPECT_EQ(format_date(both->date), "2021-03-04");
    EXPECT_EQ(both->time, "10:20:30");
    for (const auto* text : {"2021-3-4 10:20:30", "2021-03-04T10:20:30", "2021-02-30 10:20:30",
                             "2021-03-04 25:00:00"}) {
        EXPECT_FALSE(parse_date_time(text)) << text;
    }
    EXPECT_EQ(format_date(next_day({2020, 12, 31})), "2021-01-01");
    EXPECT_EQ(format_date(next_day({2024, 2, 28})), "2024-02-29");
    EXPECT_EQ(format_date(next_day({2023, 2, 28})), "2023-03-01");
}

} // namespace
} // namespace tarnwhistle::fcs::datetime

#pragma once
// The acquisition date and clock times as FCS writers spell them: $DATE as dd-mmm-yyyy in its
// many variants (two-digit years, blanks, year first, Chinese month names in GBK), $BTIM/$ETIM
// with 1/60 s ticks or decimal fractions, and whole date-times some writers put in $BTIM/$ETIM.
// Texts that do not fit answer nothing; the caller leaves the value out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwhistle::fcs::datetime {

struct Date {
    std::int32_t year = 0;
    std::uint32_t month = 1; // 1-12
    std::uint32_t day = 1;   // valid for the month
    bool operator==(const Date&) const = default;
};

struct DateTime {
    Date date;
    std::string time;
    bool operator==(const DateTime&) const = default;
};

std::optional<Date> parse_date(std::string_view text);
// hh:mm:ss, zero-padded, with the fraction of a second when the text has one.
std::optional<std::string> parse_time(std::string_view text);
// "yyyy-mm-dd time" (one space between).
std::optional<DateTime> parse_date_time(std::string_view text);

// yyyy-mm-dd, the year padded to at least four digits.
std::string format_date(const Date& date);
Date next_day(const Date& date);

} // namespace tarnwhistle::fcs::datetime

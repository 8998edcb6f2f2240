#pragma once
// Civil dates and times in the proleptic Gregorian calendar, without time zones: Unix seconds and
// spreadsheet serial days as ISO 8601 texts.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwhistle::core::time {

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1; // 1-12
    unsigned day = 1;   // 1-31, valid for the month
    bool operator==(const CivilDate&) const = default;
};

// The date `days` days after 1970-01-01 (before it when negative). Every input gives a real date.
CivilDate civil_from_days(std::int64_t days);

// The day number of a date (days after 1970-01-01); the inverse of civil_from_days for valid
// dates.
std::int64_t days_from_civil(const CivilDate& date);

// "YYYY-MM-DDTHH:MM:SS.mmmZ": the year with at least 4 digits (and a "-" before years before 1),
// the rest zero-padded; times before 1970 count back from it. Nothing when the milliseconds are
// not 0-999, which would otherwise print an impossible time.
std::optional<std::string> format_unix_seconds(std::int64_t seconds, std::uint32_t milliseconds);

// A spreadsheet serial date (days since 1899-12-30, the fraction the time of day) as
// "YYYY-MM-DDTHH:MM:SS.mmm", or "YYYY-MM-DDTHH:MM:SS" when the milliseconds are 0. Nothing unless
// the serial is finite, at least 1 and below 2,958,466 (10000-01-01), also after rounding to the
// millisecond.
std::optional<std::string> format_excel_serial(double serial);

} // namespace tarnwhistle::core::time

#include "core/time/civil_time.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tarnwhistle::core::time {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kDaysPerEra = 146'097;      // 400 Gregorian years
constexpr std::int64_t kEpochFromMarch0 = 719'468; // 1970-01-01 counted from 0000-03-01
constexpr double kExcelUnixEpoch = 25'569.0;       // serial of 1970-01-01
constexpr double kExcelEnd = 2'958'466.0;          // serial of 10000-01-01
constexpr std::int64_t kExcelEndMillis = (2'958'466LL - 25'569LL) * 86'400'000LL;

} // namespace

CivilDate civil_from_days(std::int64_t days) {
    // Split into eras before adding the March offset, so that no input overflows.
    std::int64_t era = days / kDaysPerEra;
    std::int64_t doe = days % kDaysPerEra + kEpochFromMarch0; // positive: 573,372 .. 865,564
    era += doe / kDaysPerEra;
    doe %= kDaysPerEra;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
    return CivilDate{year, month, day};
}

std::int64_t days_from_civil(const CivilDate& date) {
    // Years are bounded to ±2^40 so the day count cannot overflow.
    const std::int64_t y = std::clamp<std::int64_t>(date.year, -(1LL << 40), 1LL << 40) -
                           (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = date.month;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * kDaysPerEra + doe - kEpochFromMarch0;
}

std::optional<std::string> format_unix_seconds(std::int64_t seconds, std::uint32_t milliseconds) {
    if (milliseconds > 999) return std::nullopt;
    // The day rounded towards minus infinity, so times before 1970 count back from midnight.
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t time_of_day = seconds % kSecondsPerDay;
    if (time_of_day < 0) {
        time_of_day += kSecondsPerDay;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    const auto hour = time_of_day / 3600;
    const auto minute = time_of_day / 60 % 60;
    const auto second = time_of_day % 60;
    const std::string year =
        date.year < 0 ? fmt::format("-{:04}", -date.year) : fmt::format("{:04}", date.year);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, date.month, date.day, hour,
                       minute, second, milliseconds);
}

std::optional<std::string> format_excel_serial(double serial) {
    if (!std::isfinite(serial) || serial < 1.0 || serial >= kExcelEnd) return std::nullopt;
    // |value| < 2.6e14: exact in an int64, and std::round rounds half away from zero.
    const auto millis =
        static_cast<std::int64_t>(std::round((serial - kExcelUnixEpoch) * 86'400'000.0));
    if (millis >= kExcelEndMillis) return std::nullopt; // rounded up into the year 10000
    std::int64_t seconds = millis / 1000;
    std::int64_t rest = millis % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    auto text = format_unix_seconds(seconds, static_cast<std::uint32_t>(rest));
    if (!text) return std::nullopt;
    while (!text->empty() && text->back() == 'Z')
        text->pop_back();
    if (text->ends_with(".000")) text->resize(text->size() - 4);
    return text;
}

} // namespace tarnwhistle::core::time

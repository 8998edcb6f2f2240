#include "core/time/timestamp.hpp"

#include <cstdint>
#include <string>

#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::time {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The unsigned decimal number of `width` digits at `pos`.
std::optional<int> digits_at(std::string_view t, std::size_t pos, std::size_t width) {
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (!is_digit(t[i])) return std::nullopt;
        value = value * 10 + (t[i] - '0');
    }
    return value;
}

bool is_leap_year(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(std::int64_t year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the civil date, over 400-year eras.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::optional<double> parse_timestamp(std::string_view text) {
    const std::string_view t = text::trim_white_space(text);
    if (t.size() < 19) return std::nullopt;
    for (char c : t)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ')) return std::nullopt;
    const auto year = digits_at(t, 0, 4);
    const auto month = digits_at(t, 5, 2);
    const auto day = digits_at(t, 8, 2);
    const auto hour = digits_at(t, 11, 2);
    const auto minute = digits_at(t, 14, 2);
    const auto second = digits_at(t, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;

    std::size_t pos = 19;
    double fraction = 0.0;
    if (pos < t.size() && t[pos] == '.') {
        std::size_t end = pos + 1;
        while (end < t.size() && is_digit(t[end]))
            ++end;
        if (end == pos + 1) return std::nullopt;
        const auto parsed = parse_double("0." + std::string(t.substr(pos + 1, end - pos - 1)));
        if (!parsed) return std::nullopt;
        fraction = *parsed;
        pos = end;
    }

    std::int64_t offset = 0;
    const std::string_view zone = t.substr(pos);
    if (zone.empty() || zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto zh = digits_at(zone, 1, 2);
        const auto zm = digits_at(zone, 4, 2);
        if (!zh || !zm) return std::nullopt;
        offset = (*zh * 3600 + *zm * 60) * (zone[0] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }

    const std::int64_t days = days_from_civil(*year, *month, *day);
    const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
    return static_cast<double>(seconds) + fraction;
}

} // namespace tarnwhistle::core::time

#include "plate/datetime.hpp"

#include <array>
#include <cmath>

#include "core/number_parse.hpp"
#include "core/sheet/sheet.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::datetime {

namespace {

struct Date {
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    bool ambiguous = false;
};

std::string_view prepare(std::string_view s) {
    s = text::trim(s);
    while (s.starts_with('\''))
        s.remove_prefix(1);
    return s;
}

std::optional<std::uint32_t> unsigned_part(std::string_view s) {
    return core::parse_integer<std::uint32_t>(text::trim(s));
}

std::optional<std::array<std::uint32_t, 3>> split3(std::string_view s, char sep) {
    std::array<std::uint32_t, 3> out{};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? s.find(sep, start) : s.size();
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view part = s.substr(start, end - start);
        if (i == 2 && part.find(sep) != std::string_view::npos) return std::nullopt;
        const auto n = unsigned_part(part);
        if (!n) return std::nullopt;
        out[static_cast<std::size_t>(i)] = *n;
        start = end + 1;
    }
    return out;
}

bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

std::optional<Date> parse_date(std::string_view prepared) {
    const std::size_t cut = prepared.find_first_of("T ");
    const std::string_view part = prepared.substr(0, cut);
    auto split = split3(part, '-');
    if (!split) split = split3(part, '/');
    std::optional<Date> date;
    if (split && (*split)[0] >= 32) {
        const auto [y, m, d] = *split;
        if (y < 1900 || y > 2999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
        date = Date{y, m, d, false};
    } else {
        const auto widen = [](std::uint32_t y) -> std::int64_t {
            return y < 70 ? y + 2000 : y < 100 ? y + 1900 : y;
        };
        if (const auto dots = split3(part, '.')) {
            const auto [d, m, y] = *dots;
            if (d >= 1 && d <= 31 && m >= 1 && m <= 12) date = Date{widen(y), m, d, false};
        }
        if (!date) {
            if (const auto slash = split3(part, '/')) {
                const auto [a, b, y] = *slash;
                if (a >= 13) {
                    if (a <= 31 && b >= 1 && b <= 12) date = Date{widen(y), b, a, false};
                } else if (a >= 1 && b >= 1 && b <= 31) {
                    date = Date{widen(y), a, b, b <= 12 && b != a};
                }
            }
        }
        if (date && (date->year < 1900 || date->year > 2999)) return std::nullopt;
    }
    // A day the month does not have (31 February) is no date: it must not reach the output.
    if (date && date->day > days_in_month(date->year, date->month)) return std::nullopt;
    return date;
}

std::optional<double> parse_time(std::string_view text) {
    std::string_view t = text::trim(prepare(text));
    int half = 0; // 1 morning, 2 afternoon
    if (t.size() > 1) {
        const std::string_view last = t.substr(t.size() - 2);
        if (last == "PM" || last == "pm")
            half = 2;
        else if (last == "AM" || last == "am")
            half = 1;
        if (half != 0) t = text::trim(t.substr(0, t.size() - 2));
    }
    std::string_view parts[3];
    std::size_t count = 0, start = 0;
    while (true) {
        const std::size_t colon = t.find(':', start);
        if (count == 3) return std::nullopt;
        parts[count++] = t.substr(start, colon == t.npos ? t.npos : colon - start);
        if (colon == t.npos) break;
        start = colon + 1;
    }
    if (count < 2) return std::nullopt;
    const auto hour = unsigned_part(parts[0]);
    const auto minute = unsigned_part(parts[1]);
    if (!hour || !minute) return std::nullopt;
    double seconds = 0;
    if (count == 3) {
        const auto s = core::parse_double(text::trim(parts[2]));
        if (!s) return std::nullopt;
        seconds = *s;
    }
    std::uint32_t h = *hour;
    if (half == 2 && h < 12) h += 12;
    if (half == 1 && h == 12) h = 0;
    // Seconds that would print as :60 once rounded to the millisecond are refused, as 24:00 is.
    if (h > 23 || *minute >= 60 || !(seconds >= 0 && std::round(seconds * 1000) < 60000)) {
        return std::nullopt;
    }
    return h * 3600.0 + *minute * 60.0 + seconds;
}

std::string format(const Date& d, std::optional<double> seconds) {
    return format_date_time(d.year, d.month, d.day, seconds);
}

} // namespace

Timestamp normalize_timestamp(std::string_view date, std::optional<std::string_view> time) {
    const std::string_view prepared = prepare(date);
    if (prepared.size() >= 19 && prepared[10] == 'T' && prepared[4] == '-') {
        if (time && prepared.ends_with("T00:00:00")) {
            const auto d = parse_date(prepared.substr(0, prepared.size() - 9));
            const auto t = parse_time(*time);
            if (d && t) return {format(*d, t), false};
        }
        // Kept as written, but never with a day its month does not have.
        if (!parse_date(prepared.substr(0, 10))) return {};
        return {std::string(prepared), false};
    }
    const auto d = parse_date(prepared);
    if (!d) return {};
    std::optional<double> seconds;
    if (time) {
        seconds = parse_time(*time);
    } else if (const std::size_t space = prepared.find(' '); space != std::string_view::npos) {
        seconds = parse_time(prepared.substr(space + 1));
    }
    return {format(*d, seconds), d->ambiguous};
}

void timestamp_from_parts(PlateExport& export_, std::string_view date,
                          std::optional<std::string_view> time) {
    std::string raw(date);
    if (time) {
        raw += ' ';
        raw += *time;
    }
    Timestamp ts = normalize_timestamp(date, time);
    if (ts.text) {
        export_.acquired_at = std::move(ts.text);
        export_.date_order_assumed = ts.order_assumed;
    }
    export_.acquired_raw = std::move(raw);
}

} // namespace tarnwhistle::plate::datetime

#include "fcs/datetime.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/experiment/month_name.hpp"
#include "core/number_parse.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"
#include "core/time/civil_time.hpp"

namespace tarnwhistle::fcs::datetime {

namespace {

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (true) {
        const auto next = text.find(at, pos);
        if (next == std::string_view::npos) {
            out.push_back(text.substr(pos));
            return out;
        }
        out.push_back(text.substr(pos, next - pos));
        pos = next + 1;
    }
}

std::optional<std::uint32_t> unsigned_number(std::string_view text) {
    return core::parse_integer<std::uint32_t>(text);
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint32_t days_in_month(std::int32_t year, std::uint32_t month) {
    static constexpr std::array<std::uint32_t, 12> kDays{31, 28, 31, 30, 31, 30,
                                                         31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

std::optional<Date> valid(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    return Date{year, month, day};
}

// Month names as GBK bytes; TEXT values that are not UTF-8 arrive with one character per byte.
std::optional<std::uint32_t> gbk_month(std::string_view field) {
    static constexpr std::array<std::string_view, 12> kNames{
        "\xD2\xBB\xD4\xC2", "\xB6\xFE\xD4\xC2",         "\xC8\xFD\xD4\xC2",
        "\xCB\xC4\xD4\xC2", "\xCE\xE5\xD4\xC2",         "\xC1\xF9\xD4\xC2",
        "\xC6\xDF\xD4\xC2", "\xB0\xCB\xD4\xC2",         "\xBE\xC5\xD4\xC2",
        "\xCA\xAE\xD4\xC2", "\xCA\xAE\xD2\xBB\xD4\xC2", "\xCA\xAE\xB6\xFE\xD4\xC2"};
    std::string bytes;
    std::size_t pos = 0;
    while (pos < field.size()) {
        const auto cp = core::text::decode_utf8_at(field, pos);
        if (!cp || cp->code_point > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<char>(cp->code_point));
        pos += cp->length;
    }
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (bytes == kNames[i]) return static_cast<std::uint32_t>(i + 1);
    }
    return std::nullopt;
}

// A two-character year is 1970-2069.
std::optional<std::int32_t> year_of(std::string_view field) {
    if (field.size() != 4 && field.size() != 2) return std::nullopt;
    const auto year = core::parse_integer<std::int32_t>(field);
    if (!year) return std::nullopt;
    if (field.size() == 2) return *year >= 70 ? 1900 + *year : 2000 + *year;
    return *year;
}

} // namespace

std::optional<Date> parse_date(std::string_view text) {
    const auto t = core::text::trim_white_space(text);
    const auto fields =
        t.find('-') != std::string_view::npos ? split(t, '-') : core::text::white_space_words(t);
    if (fields.size() != 3) return std::nullopt;
    const bool year_first = fields[0].size() == 4;
    const auto day_field = year_first ? fields[2] : fields[0];
    const auto year_field = year_first ? fields[0] : fields[2];
    const auto day = unsigned_number(day_field);
    const auto month_field = core::text::trim_white_space(fields[1]);
    std::optional<std::uint32_t> month;
    if (const auto m = core::experiment::is_month_name(month_field)) {
        month = *m;
    } else if (const auto g = gbk_month(month_field)) {
        month = *g;
    } else if (!year_first && day && *day >= 13 && month_field.size() <= 2 &&
               all_digits(month_field)) {
        // Numeric months only where the day cannot be mistaken for one.
        month = unsigned_number(month_field);
    }
    const auto year = year_of(year_field);
    if (!day || !month || !year) return std::nullopt;
    return valid(*year, *month, *day);
}

std::optional<std::string> parse_time(std::string_view text) {
    const auto t = core::text::trim_white_space(text);
    const auto point = t.find('.');
    const auto clock = t.substr(0, point);
    const auto fields = split(clock, ':');
    if (fields.size() != 3 && fields.size() != 4) return std::nullopt;
    const auto h = unsigned_number(fields[0]);
    const auto m = unsigned_number(fields[1]);
    const auto s = unsigned_number(fields[2]);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
    auto out = fmt::format("{:02}:{:02}:{:02}", *h, *m, *s);
    if (point != std::string_view::npos) {
        const auto fraction = t.substr(point + 1);
        if (!all_digits(fraction)) return std::nullopt;
        out += '.';
        out += fraction;
    } else if (fields.size() == 4 && fields[3].size() <= 2) {
        // FCS 2.0 counts fractions in ticks of 1/60 s.
        const auto ticks = unsigned_number(fields[3]);
        if (ticks && *ticks <= 59) out += fmt::format(".{:02}", *ticks * 100 / 60);
    }
    return out;
}

std::optional<DateTime> parse_date_time(std::string_view text) {
    const auto t = core::text::trim_white_space(text);
    const auto space = t.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto fields = split(t.substr(0, space), '-');
    if (fields.size() != 3 || fields[0].size() != 4 || fields[1].size() != 2 ||
        fields[2].size() != 2) {
        return std::nullopt;
    }
    const auto year = core::parse_integer<std::int32_t>(fields[0]);
    const auto month = unsigned_number(fields[1]);
    const auto day = unsigned_number(fields[2]);
    if (!year || !month || !day) return std::nullopt;
    const auto date = valid(*year, *month, *day);
    if (!date) return std::nullopt;
    auto time = parse_time(t.substr(space + 1));
    if (!time) return std::nullopt;
    return DateTime{*date, std::move(*time)};
}

std::string format_date(const Date& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

Date next_day(const Date& date) {
    const core::time::CivilDate civil{date.year, date.month, date.day};
    const auto next = core::time::civil_from_days(core::time::days_from_civil(civil) + 1);
    return Date{static_cast<std::int32_t>(next.year), next.month, next.day};
}

} // namespace tarnwhistle::fcs::datetime

#include "core/sheet/sheet.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/text/white_space.hpp"
#include "core/time/civil_time.hpp"

namespace tarnwhistle::plate::sheet {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kLastSerial = 2958466.0; // 10000-01-01
constexpr std::int64_t kSerialEpochDays = -25569; // 1899-12-30 as days after 1970-01-01

std::string number_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::fabs(x) < 1e15 && x == std::trunc(x)) {
        if (x == 0) return std::signbit(x) ? "-0" : "0";
        return fmt::format("{}", static_cast<std::int64_t>(x));
    }
    return core::plain_decimal(x);
}

std::string date_time_text(double x) {
    if (!(x >= 0 && x < kLastSerial)) return number_text(x);
    if (x < 1) {
        // A time of day; one that rounds up to a full day shows as midnight.
        double s = std::round(x * kSecondsPerDay);
        if (s >= kSecondsPerDay) s = 0;
        const auto t = static_cast<std::uint32_t>(s);
        return fmt::format("{:02}:{:02}:{:02}", t / 3600, t % 3600 / 60, t % 60);
    }
    const double d = std::floor(x);
    const auto date = core::time::civil_from_days(kSerialEpochDays + static_cast<std::int64_t>(d));
    const double s = std::round((x - d) * kSecondsPerDay);
    return datetime::format_date_time(date.year, date.month, date.day, s);
}

} // namespace

std::string_view text_encoding_name(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8: return "utf-8";
    case TextEncoding::Utf8Bom: return "utf-8-bom";
    case TextEncoding::Utf16Le: return "utf-16le";
    case TextEncoding::Utf16Be: return "utf-16be";
    case TextEncoding::Windows1252: return "windows-1252";
    }
    return "utf-8";
}

std::string_view delimiter_name(Delimiter delimiter) {
    switch (delimiter) {
    case Delimiter::Tab: return "tab";
    case Delimiter::Comma: return "comma";
    case Delimiter::Semicolon: return "semicolon";
    }
    return "comma";
}

std::string cell_text(const SheetCell& cell) {
    if (const auto* t = std::get_if<TextCell>(&cell)) return t->text;
    if (const auto* n = std::get_if<NumberCell>(&cell)) return number_text(n->value);
    if (const auto* d = std::get_if<DateTimeCell>(&cell)) return date_time_text(d->serial);
    return {};
}

std::string cell_text_trimmed(const SheetCell& cell) {
    return std::string(core::text::trim_white_space(cell_text(cell)));
}

std::vector<std::string> cell_at(const std::vector<SheetRow>& rows, std::size_t row) {
    std::vector<std::string> out;
    if (row >= rows.size()) return out;
    for (const auto& cell : rows[row]) {
        std::string text = cell_text_trimmed(cell);
        const bool blank = std::holds_alternative<EmptyCell>(cell) ||
                           (std::holds_alternative<TextCell>(cell) && text.empty());
        if (!blank) out.push_back(std::move(text));
    }
    return out;
}

} // namespace tarnwhistle::plate::sheet

namespace tarnwhistle::plate::datetime {

std::string format_date_time(std::int64_t year, unsigned month, unsigned day,
                             std::optional<double> seconds) {
    core::time::CivilDate date{year, month, day};
    if (!seconds || !std::isfinite(*seconds)) {
        return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
    }
    // Whole milliseconds of the day, carried into the date when they reach a full day.
    auto ms = static_cast<std::int64_t>(std::llround(std::max(*seconds, 0.0) * 1000.0));
    if (ms >= 86'400'000) {
        date = core::time::civil_from_days(core::time::days_from_civil(date) + ms / 86'400'000);
        ms %= 86'400'000;
    }
    const std::int64_t h = ms / 3'600'000, m = ms % 3'600'000 / 60'000, sec = ms % 60'000 / 1000;
    const std::int64_t frac = ms % 1000;
    const std::string day_text = fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
    if (frac == 0) return fmt::format("{}T{:02}:{:02}:{:02}", day_text, h, m, sec);
    return fmt::format("{}T{:02}:{:02}:{:02}.{:03}", day_text, h, m, sec, frac);
}

} // namespace tarnwhistle::plate::datetime

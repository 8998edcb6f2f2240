#pragma once
// What plate-reader exports look like before a vendor parser reads them: named sheets of rows of
// cells, whether the export was delimited text or a workbook. Vendor parsers read cells through
// cell_text, which shows any cell as a user sees it in the sheet.
//
// The model is shared by the delimited-text reader, the workbook loader (both in the core, since
// qPCR and batch sample sheets read workbooks too) and the plate parsers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwhistle::plate::sheet {

enum class TextEncoding : std::uint8_t { Utf8, Utf8Bom, Utf16Le, Utf16Be, Windows1252 };
enum class Delimiter : std::uint8_t { Tab, Comma, Semicolon };

// "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "windows-1252".
std::string_view text_encoding_name(TextEncoding encoding);
// "tab", "comma", "semicolon".
std::string_view delimiter_name(Delimiter delimiter);

struct TextOrigin {
    TextEncoding encoding = TextEncoding::Utf8;
    Delimiter delimiter = Delimiter::Comma;
};
struct WorkbookOrigin {
    std::string kind; // "xls", "xlsx", "xlsb" or "ods"
};
using SheetOrigin = std::variant<TextOrigin, WorkbookOrigin>;

struct EmptyCell {
    bool operator==(const EmptyCell&) const = default;
};
struct TextCell {
    std::string text; // as read, not trimmed
    bool operator==(const TextCell&) const = default;
};
struct NumberCell {
    double value = 0;
    bool operator==(const NumberCell&) const = default;
};
// A spreadsheet serial day number counted from 1899-12-30; its fraction is the time of day.
struct DateTimeCell {
    double serial = 0;
    bool operator==(const DateTimeCell&) const = default;
};
using SheetCell = std::variant<EmptyCell, TextCell, NumberCell, DateTimeCell>;

using SheetRow = std::vector<SheetCell>;

struct Sheet {
    std::string name; // empty for a text export
    std::vector<SheetRow> rows;
};

struct SheetSet {
    std::vector<Sheet> sheets; // in file order
    SheetOrigin origin;
};

// The text a user sees in the cell: whole numbers below 10^15 without a fraction, other numbers
// in their shortest plain decimal ("NaN", "inf", "-inf"), serial dates as ISO 8601 date-times,
// serials below 1 as times of day.
std::string cell_text(const SheetCell& cell);
// cell_text without Unicode white space at either end.
std::string cell_text_trimmed(const SheetCell& cell);
// The trimmed texts of the non-blank cells of row `row`; empty past the last row.
std::vector<std::string> cell_at(const std::vector<SheetRow>& rows, std::size_t row);

} // namespace tarnwhistle::plate::sheet

namespace tarnwhistle::plate::datetime {

// "YYYY-MM-DD", and with seconds of the day "THH:MM:SS" or "THH:MM:SS.sss". Seconds are rounded to
// the millisecond first and a full day carries into the date, so no text ever shows 24:00:00 or
// a :60 second.
std::string format_date_time(std::int64_t year, unsigned month, unsigned day,
                             std::optional<double> seconds);

} // namespace tarnwhistle::plate::datetime

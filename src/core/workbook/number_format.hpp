#pragma once
// Which number formats show a cell as a date or a time: the built-in format ids and the codes of
// custom formats. Time-only formats are told apart because a 1904-based workbook shifts dates,
// never times of day or durations.

#include <cstdint>
#include <string_view>

namespace tarnwhistle::core::workbook {

enum class NumberFormatKind : std::uint8_t { Plain, Date, Time };

// The kind of a built-in format id (0-163); ids without a built-in meaning are Plain.
NumberFormatKind builtin_format_kind(std::uint32_t id);

// The kind of a format code such as "yyyy-mm-dd", "[h]:mm:ss" or "0.00 \"d\"": quoted text,
// escaped characters, fill and padding characters and bracketed colours or conditions are
// skipped; y, d or a month m make a date, h, s or elapsed brackets alone a time.
NumberFormatKind format_code_kind(std::string_view code);

// The serial to report for a numeric cell shown with a format of this kind.
inline double date_serial(double value, NumberFormatKind kind, bool date1904) {
    return (date1904 && kind == NumberFormatKind::Date) ? value + 1462 : value;
}

} // namespace tarnwhistle::core::workbook

#pragma once
// The four readers behind open_workbook, and helpers they share. Private to the workbook folder.

#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/workbook/workbook.hpp"

namespace tarnwhistle::core::workbook {

// Format id given to the containers; only their details reach a reader's message.
inline constexpr std::string_view kContainerFormat = "workbook";

[[nodiscard]] WorkbookResult<std::unique_ptr<Workbook>> open_xls(SourcePtr source);
[[nodiscard]] WorkbookResult<std::unique_ptr<Workbook>> open_xlsx(SourcePtr source);
[[nodiscard]] WorkbookResult<std::unique_ptr<Workbook>> open_xlsb(SourcePtr source);
[[nodiscard]] WorkbookResult<std::unique_ptr<Workbook>> open_ods(SourcePtr source);

// A container or source error as reader text: its detail, without the corrupt-file frame.
std::string message_of(const Error& error);

// The spreadsheet's error literal ("#DIV/0!", "#N/A", ...) as a kind; nothing for others.
std::optional<CellErrorKind> error_from_literal(std::string_view literal);

// The most shared strings a workbook may hold: each costs memory however short, and a
// compressed part can declare millions from a few bytes.
inline constexpr std::size_t kMaxSharedStrings = std::size_t{1} << 24;
inline std::string too_many_strings() {
    return "the workbook holds more than 16777216 shared strings";
}

// Days between the 1900 and the 1904 date systems' day zero.
inline constexpr double kDays1904 = 1462;

} // namespace tarnwhistle::core::workbook

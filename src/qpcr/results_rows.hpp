#pragma once
// The cells of a qPCR results export, however it was stored: an Office Open XML or legacy binary
// workbook, or delimited text in UTF-8, UTF-16 or Windows-1252. Both export dialects read only
// this cell model.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "core/sheet/sheet.hpp"

namespace tarnwhistle::qpcr::results {

// Empty, Text (never blank, untrimmed) or Number; workbook dates arrive as their serial number.
using ExportCell = plate::sheet::SheetCell;
using ExportRow = std::vector<ExportCell>;

struct ExportSheet {
    std::string name; // empty for delimited text
    std::vector<ExportRow> rows;
};

enum class ExportContainer : std::uint8_t { XlsWorkbook, XlsxWorkbook, TabText, CommaText };

// "xls workbook", "xlsx workbook", "tab-delimited text", "comma-delimited text".
std::string_view container_name(ExportContainer container);

struct LoadedExport {
    ExportContainer container = ExportContainer::CommaText;
    std::vector<ExportSheet> sheets;
};

// The most cells one worksheet may make the loader hold (the sum of column + 1 over its cells).
inline constexpr std::uint64_t kMaxSheetCells = 8'388'608;
// The most bytes of cell text one workbook may hold: a shared string referenced by millions of
// cells would otherwise be copied into every one of them.
inline constexpr std::uint64_t kMaxWorkbookTextBytes = 268'435'456;

// Loads every sheet of the export. `max_rows`, when given, keeps only the first rows of each
// workbook sheet and stops reading a sheet there (what detection needs, cheaply).
[[nodiscard]] core::Result<LoadedExport> load_rows(std::span<const std::uint8_t> bytes,
                                                   std::optional<std::uint64_t> max_rows = {});

// One line of delimited text as cells (quotes as spreadsheet programs write them).
ExportRow split_delimited_line(std::string_view line, char delimiter);

// The bytes as text: UTF-16 by its byte-order mark, UTF-8 (a mark dropped) when valid, else
// Windows-1252.
std::string decode_export_text(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::qpcr::results

#pragma once
// Workbooks as plate-reader sheet sets: the reader chosen by the name's extension (or tried in
// turn), every sheet in workbook order, every cell converted to a SheetCell, memory bounded per
// sheet and per workbook. Every failure is a corrupt-file error of the "plate" format.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "core/sheet/sheet.hpp"
#include "core/workbook/cell_value.hpp"

namespace tarnwhistle::plate::sheet {

// The most cells one sheet may make the loader hold.
inline constexpr std::uint64_t MAX_SHEET_CELLS = 4194304;
// The most cells all sheets of one workbook may hold together, so that many sheets each near
// the per-sheet limit cannot exhaust memory.
inline constexpr std::uint64_t MAX_WORKBOOK_CELLS = 8388608;

// The most bytes of cell text a workbook may hold: a long shared string or a repeated cell would
// otherwise be copied into every cell that shows it.
inline constexpr std::uint64_t MAX_WORKBOOK_TEXT_BYTES = 536870912;

// Reads a local workbook file; the extension is compared exactly as written.
[[nodiscard]] core::Result<SheetSet> read_workbook_file(const std::string& path);
// Reads a workbook held in memory; `name` gives only the extension, compared in any ASCII case.
[[nodiscard]] core::Result<SheetSet> read_workbook_bytes(std::string_view name, core::Bytes bytes);

// One reader value as a sheet cell: booleans as "TRUE"/"FALSE", errors as "#" and the kind's
// name, empty texts as Empty, ISO date and duration texts as Text.
SheetCell workbook_cell(const core::workbook::CellValue& value);

// "workbook could not be read: {reader's text}" as a corrupt-file error of format "plate".
core::Error workbook_error(const core::workbook::WorkbookError& error);

} // namespace tarnwhistle::plate::sheet

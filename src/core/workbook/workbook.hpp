#pragma once
// The spreadsheet reader: xls (BIFF8 in a compound file), xlsx/xlsm (Office Open XML), xlsb
// (BIFF12) and ods (OpenDocument). A workbook is opened from a Source, lists its sheets in
// workbook order and hands the cells of one sheet at a time to a visitor, streaming: no reader
// builds a sheet in memory. Dates of 1904-based workbooks are given as 1900-based serials.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/source/source.hpp"
#include "core/workbook/cell_value.hpp"

namespace tarnwhistle::core::workbook {

enum class WorkbookKind : std::uint8_t { Xls, Xlsx, Xlsb, Ods };

// "xls", "xlsx", "xlsb", "ods".
std::string_view workbook_kind_name(WorkbookKind kind);

class Workbook {
public:
    virtual ~Workbook() = default;
    virtual WorkbookKind kind() const = 0;
    // Every sheet the workbook lists, in workbook order, whatever its kind or visibility.
    const std::vector<std::string>& sheet_names() const { return names_; }
    // Streams the cells of sheet `index` to the visitor in file order.
    [[nodiscard]] virtual WorkbookResult<void> read_sheet(std::size_t index,
                                                          CellVisitor& visitor) const = 0;

protected:
    std::vector<std::string> names_;
};

// Opens a workbook of the given kind; fails, in the reader's words, when the bytes are not one.
[[nodiscard]] WorkbookResult<std::unique_ptr<Workbook>> open_workbook(WorkbookKind kind,
                                                                      SourcePtr source);

} // namespace tarnwhistle::core::workbook

#pragma once
// What the workbook readers hand out: typed cell values (views valid for one callback), the
// reader's own failure text, and the visitor that receives a sheet's cells.

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tarnwhistle::core::workbook {

enum class CellErrorKind : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

// "Div0", "NA", "Name", "Null", "Num", "Ref", "Value", "GettingData".
std::string_view cell_error_name(CellErrorKind kind);

enum class CellValueKind : std::uint8_t {
    Empty,
    Number,      // `number`
    Text,        // `text`: a shared, inline or formula string
    Bool,        // `boolean`
    Error,       // `error`
    DateTime,    // `number`: serial day counted from 1899-12-30, whatever the workbook's system
    DateTimeIso, // `text`: an ISO 8601 date or date-time as stored (OpenDocument)
    DurationIso, // `text`: an ISO 8601 duration as stored (OpenDocument)
};

struct CellValue {
    CellValueKind kind = CellValueKind::Empty;
    double number = 0;
    std::string_view text; // valid only during the visitor call
    bool boolean = false;
    CellErrorKind error = CellErrorKind::NA;
};

// A reader's failure, in its own words.
struct WorkbookError {
    std::string message;
};
template <class T> using WorkbookResult = tl::expected<T, WorkbookError>;

inline tl::unexpected<WorkbookError> workbook_fail(std::string message) {
    return tl::unexpected<WorkbookError>(WorkbookError{std::move(message)});
}

// Receives the cells of one sheet in file order. A block is `rows` x `cols` cells of one value
// starting at (row, col), zero-based; only OpenDocument repeats give blocks larger than one cell.
// Positions and extents may exceed 32 bits in hostile files. Returning false stops the sheet
// (the visitor keeps its own reason).
class CellVisitor {
public:
    virtual ~CellVisitor() = default;
    virtual bool cells(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols,
                       const CellValue& value) = 0;
};

} // namespace tarnwhistle::core::workbook

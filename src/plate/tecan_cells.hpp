#pragma once
// Cell reading shared by the Tecan readers: a cell past a row's end or a row past the sheet's end
// reads as empty, and a cell is numeric when it is a number or a text that reads as one.

#include <optional>
#include <string>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/cells.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::vendors::tecan {

using sheet::cell_of;

// The number of a number cell or of a text cell that reads as a number; date-time serials and
// other cells give none.
inline std::optional<double> numeric(const sheet::SheetCell& cell) {
    if (const auto* n = std::get_if<sheet::NumberCell>(&cell)) return n->value;
    if (const auto* t = std::get_if<sheet::TextCell>(&cell)) return text::is_number(t->text);
    return std::nullopt;
}

// The trimmed text of a row's first cell ("" past the end).
inline std::string first_text(const std::vector<sheet::SheetRow>& rows, std::size_t r) {
    return sheet::cell_text_trimmed(cell_of(rows, r, 0));
}

inline std::size_t row_size(const std::vector<sheet::SheetRow>& rows, std::size_t r) {
    return r < rows.size() ? rows[r].size() : 0;
}

} // namespace tarnwhistle::plate::vendors::tecan

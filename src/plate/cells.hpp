#pragma once
// Cell access shared by the plate readers: a cell past a row's end or a row past the sheet's end
// reads as empty, and a blank cell is an empty one or a text of white space only.

#include <cstddef>
#include <variant>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::sheet {

inline const SheetCell& cell_of(const std::vector<SheetRow>& rows, std::size_t r, std::size_t c) {
    static const SheetCell empty = EmptyCell{};
    if (r >= rows.size() || c >= rows[r].size()) return empty;
    return rows[r][c];
}

inline bool is_blank(const SheetCell& cell) {
    if (std::holds_alternative<EmptyCell>(cell)) return true;
    const auto* t = std::get_if<TextCell>(&cell);
    return t && text::trim(t->text).empty();
}

} // namespace tarnwhistle::plate::sheet

#pragma once
// Sheets for the vendor reader tests, written as comma-separated lines.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::testing {

// One sheet of the lines, split at commas (a line of one field is one cell).
inline sheet::Sheet csv_sheet(std::string_view text, std::string name = {}) {
    auto set =
        text::parse_delimited({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    sheet::Sheet s;
    if (set && !set->sheets.empty()) s = std::move(set->sheets.front());
    s.name = std::move(name);
    return s;
}

inline sheet::SheetSet sheet_set(std::vector<sheet::Sheet> sheets) {
    sheet::SheetSet set;
    set.sheets = std::move(sheets);
    return set;
}

} // namespace tarnwhistle::plate::testing

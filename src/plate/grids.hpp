#pragma once
// Plate grids in the rows of a sheet: a header row of column numbers and rows labelled A, B, …
// below it; and the read-mode keywords of read labels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::sheet {
// A column number of a grid header: a whole number 1 to 999, or a text of one to three digits
// (after one optional "+") that is not 0.
std::optional<std::uint32_t> column_number(const SheetCell& cell);
} // namespace tarnwhistle::plate::sheet

namespace tarnwhistle::plate {

struct PlateGrid {
    std::string corner{};                 // trimmed cell left of the first column number
    std::vector<std::uint32_t> columns{}; // consecutive, ascending
    std::vector<std::pair<std::size_t, std::uint32_t>> rows{}; // (sheet row, zero-based plate row)
    std::size_t header_row = 0;
    std::size_t label_column = 0;
    std::size_t end_row = 0; // just past the grid's last row
};

struct LabelledGrid {
    PlateGrid grid{};
    std::vector<std::string> titles{}; // the non-blank lines above it
};

} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::model {

std::vector<PlateGrid> find_grids(const std::vector<sheet::SheetRow>& rows);
std::vector<LabelledGrid> labelled_grids(const std::vector<sheet::SheetRow>& rows);
void fill_grid(const sheet::Sheet& sheet, const PlateGrid& grid, ExportPlate& plate,
               std::uint32_t read, std::optional<double> time_s);

} // namespace tarnwhistle::plate::model

namespace tarnwhistle::plate::vendors {
ReadMode mode_from_label(std::string_view label);
} // namespace tarnwhistle::plate::vendors

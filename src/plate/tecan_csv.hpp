#pragma once
// Tecan i-control and Spark exports of the settings-block shape: "Mode" / "Name" / parameter lines
// describing each measurement, then the data as tables (plate grids under "<>", well lists, and
// kinetic tables under "Cycle Nr"), each usually preceded by a one-cell title line.

#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/grids.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::tecan_csv {

// Fills `plate` with one read per table from `start` on and the tables' values, the plate's
// temperature, start time, first data line and read type. Never fails: lines that fit no rule are
// skipped. `grids` are the sheet's plate grids in row order.
void read_tecan_csv(const sheet::Sheet& sheet, const std::vector<PlateGrid>& grids,
                    std::size_t start, ExportPlate& plate);

} // namespace tarnwhistle::plate::vendors::tecan_csv

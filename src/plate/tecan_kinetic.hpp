#pragma once
// Tecan kinetic tables whose cycles run along the columns: under a "Cycle Nr" header, a "Time"
// row, a "Temp" row and one row per well holding one value per cycle.

#include <cstdint>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::tecan {

// Records the well rows of the table whose header is row `header`, up to `end` (exclusive), as
// values of `read`; the last "Temp" row's numbers become the plate's "kinetic_temperatures_c".
// Stops at the first row that is neither blank, a time or temperature row, nor a well row.
void read_cycle_columns(const std::vector<sheet::SheetRow>& rows, std::size_t header,
                        std::size_t end, ExportPlate& plate, std::uint32_t read);

} // namespace tarnwhistle::plate::vendors::tecan

#pragma once
// Tecan i-control and Spark exports: the header of key-colon-value lines (English or German), one
// plate per export sheet, and the blocks handed to the Tecan block readers.

#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/sheet/sheet.hpp"
#include "plate/grids.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::tecan {

// The (key, value) pairs of rows 0 to n - 1.
std::vector<std::pair<std::string, std::string>>
header_pairs(const std::vector<sheet::SheetRow>& rows, std::size_t n);

// The i-control reading of a sheet set (dialect tecan-i-control).
[[nodiscard]] core::Result<PlateExport> read_icontrol_workbook(const sheet::SheetSet& sheets);

// The Tecan block readers. They fill the plate they are given and never fail.
[[nodiscard]] core::Result<void> read_icontrol_export(const sheet::Sheet& sheet,
                                                      std::size_t label_row, ExportPlate& plate,
                                                      std::vector<std::string>& notes);
[[nodiscard]] core::Result<void> read_tecan_csv(const sheet::Sheet& sheet,
                                                const std::vector<PlateGrid>& grids,
                                                std::size_t header_end, ExportPlate& plate);

} // namespace tarnwhistle::plate::vendors::tecan

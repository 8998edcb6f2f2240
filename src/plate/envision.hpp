#pragma once
// Revvity (PerkinElmer) EnVision exports: one sheet holding, for every plate and repeat, a
// "Plate information" block, background tables and result blocks with their grids or matrices,
// followed by the named sections that describe the assay.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/envision_sections.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::envision {

struct PlateInfoBlock {
    std::string name{};  // the plate key: the plate text, or "{plate} repeat {repeat}"
    std::string plate{}; // "1" when the block names none
    TextPairs pairs{};   // the header row and the value row zipped
    std::optional<std::string> barcode{};
    std::size_t row = 0; // the "Plate information" row
};

struct NumericBlock {
    std::size_t first = 0;
    std::size_t end = 0; // exclusive
    std::size_t columns = 0;
};

// The next block from `cursor`, which moves past its "Plate information" row.
std::optional<PlateInfoBlock> next_plate_info(const std::vector<sheet::SheetRow>& rows,
                                              std::size_t& cursor);
TextPairs info_pairs(const sheet::SheetRow& header, const sheet::SheetRow& values);
// The trimmed value of the first pair named `name` (ASCII case ignored); none when it is blank.
std::optional<std::string> pair_value(const TextPairs& pairs, std::string_view name);
// The run of numeric rows of one width that starts at row `first`.
std::optional<NumericBlock> numeric_block(const std::vector<sheet::SheetRow>& rows,
                                          std::size_t first);

// Never fails; the only warning is the read-mode conflict.
PlateExport read_envision_export(const sheet::SheetSet& sheets);

} // namespace tarnwhistle::plate::vendors::envision

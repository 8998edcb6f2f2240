#pragma once
// Which software wrote a plate export, from the exact marks its layout carries.

#include <optional>
#include <string_view>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate {

// The exporter of the decoded head of a text export; never generic.
std::optional<PlateDialect> identify_text(std::string_view text);
// The exporter of a workbook's (or a text export's) sheets, generic included.
std::optional<PlateDialect> identify_sheets(const std::vector<sheet::Sheet>& sheets);
// Some grid of at least 2 labelled rows and 3 numbered columns holds more than 3 numbers.
bool has_numeric_grid(const std::vector<sheet::Sheet>& sheets);

} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::vendors {
bool has_tecan_application_line(const std::vector<sheet::SheetRow>& rows);
} // namespace tarnwhistle::plate::vendors

namespace tarnwhistle::plate::vendors::gen5 {
// The whole text looks like a Gen5 export.
bool is_gen5_heading(std::string_view text);
} // namespace tarnwhistle::plate::vendors::gen5

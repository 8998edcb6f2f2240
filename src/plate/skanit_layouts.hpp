#pragma once
// The "Layout definitions" worksheet of a SkanIt workbook: per plate name, blocks of lettered plate
// maps whose rows give each well's sample, group and concentration or dilution.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/sheet/sheet.hpp"

namespace tarnwhistle::plate::vendors::skanit {

// Field name ("Conc/Dil", "Group", "Sample") → well name → text, keys in byte order.
using LayoutMap = std::map<std::string, std::map<std::string, std::string>>;

// The layouts of the worksheet in order, each under the plate name of the "Name" row above it
// ("Plate 1" before any). Never fails; rows it does not recognise are skipped.
std::vector<std::pair<std::string, LayoutMap>>
read_layout_definitions(const std::vector<sheet::SheetRow>& rows);

} // namespace tarnwhistle::plate::vendors::skanit

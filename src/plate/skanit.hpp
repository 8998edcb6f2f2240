#pragma once
// Thermo Fisher SkanIt workbook exports: information worksheets, one "Measurement results"
// worksheet per measurement or calculation step holding plate grids under label rows, and a
// "Layout definitions" worksheet.

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::skanit {

// A worksheet the SkanIt reader reads: an information, run-log or layout worksheet by name, or a
// results worksheet by its first cell.
bool is_skanit_section(const sheet::Sheet& sheet);

// The export of a SkanIt workbook. Never fails; what it does not recognise is left out.
PlateExport read_skanit_export(const sheet::SheetSet& sheets);

} // namespace tarnwhistle::plate::vendors::skanit

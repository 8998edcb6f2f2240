#pragma once
// Tecan Magellan workbook exports: one row per well under a "Well positions" header, one value
// column per measurement or kinetic cycle, then free-text footer lines (date, method and workspace
// files, user, device, serial number, each measurement's settings).

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::tecan {

// The export of a Magellan workbook: one plate whose reads are the value columns. Never fails;
// what it does not recognise is left out.
PlateExport read_magellan_export(const sheet::SheetSet& sheets);

} // namespace tarnwhistle::plate::vendors::tecan

#pragma once
// BMG LABTECH exports (MARS text exports and workbooks, SMART Control workbooks): one plate with
// the export header, the protocol sheet, its reads from plate grids or a Well / Well Row table,
// every well value with its time or scanned wavelength, and its layout blocks.

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::bmg {

// Never fails: what it cannot decode is left out, and a second table header line or a cycle line
// it cannot read becomes a coded warning of the plate.
PlateExport read_bmg_export(const sheet::SheetSet& sheets, bool smart_control);

} // namespace tarnwhistle::plate::vendors::bmg

#pragma once
// The one road from the export dispatcher to the vendor parsers (BMG, EnVision, Tecan, SkanIt,
// and the Gen5 and SoftMax Pro readers). Each parser joins here when it is built; until then its
// exports are refused by name rather than read wrongly.

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors {

// The hint of a text export whose vendor parser is not part of this build.
inline constexpr std::string_view kTextExportHint =
    "This build does not read these exports yet. Export the plate as a plain matrix (column "
    "numbers 1, 2, 3, … over rows labelled A, B, …, without the vendor header) to read it as a "
    "generic plate export.";

// The export a vendor parser reads from the sheets, or the unsupported-feature error that names
// the product family when its parser is not part of this build.
[[nodiscard]] core::Result<PlateExport> read_vendor_export(PlateDialect dialect,
                                                           const sheet::SheetSet& sheets);
// The refusal of a product family whose reader is not part of this build.
core::Error missing_reader(std::string_view family, std::string_view hint);

} // namespace tarnwhistle::plate::vendors

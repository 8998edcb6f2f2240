#pragma once
// From identified rows to a parsed export: vendor dialects go to their parsers; generic plate
// matrices and Kaleido exports are read here.

#include <string_view>

#include "core/result.hpp"
#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate {

// The export of the sheets. Fails only for a dialect whose vendor parser is not part of this
// build (an unsupported-feature error naming the product family).
[[nodiscard]] core::Result<PlateExport>
dispatch_export(PlateDialect dialect, const sheet::SheetSet& sheets, std::string_view file_name);

// Warns about every worksheet with content that the parse did not read.
void note_unread_worksheets(const sheet::SheetSet& sheets, PlateExport& export_);

// A text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);

} // namespace tarnwhistle::plate

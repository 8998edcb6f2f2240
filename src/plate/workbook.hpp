#pragma once
// Where plate exports meet the workbook loader: every workbook is loaded through this one call.

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "core/sheet/sheet.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::plate::sheet {

// The sheets of the workbook `request` names. `bytes` is the whole file already read; a loader
// that reads local files from their path releases it first, so the two copies never coexist.
[[nodiscard]] core::Result<SheetSet> load_workbook(const core::OpenRequest& request,
                                                   core::Bytes bytes);

} // namespace tarnwhistle::plate::sheet

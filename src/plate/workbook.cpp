#include "plate/workbook.hpp"

#include "core/error.hpp"

namespace tarnwhistle::plate::sheet {

core::Result<SheetSet> load_workbook(const core::OpenRequest&, core::Bytes) {
    // The workbook loader is not part of this build yet.
    return tl::unexpected(core::error::unsupported_error(
        "spreadsheet workbooks (xlsx, xls, xlsb, ods) (not read by this build)",
        "Save the worksheet as tab- or comma-separated text and read that file.", "plate"));
}

} // namespace tarnwhistle::plate::sheet

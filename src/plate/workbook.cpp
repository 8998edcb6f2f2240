#include "plate/workbook.hpp"

#include "core/workbook/load_workbook.hpp"

namespace tarnwhistle::plate::sheet {

core::Result<SheetSet> load_workbook(const core::OpenRequest& request, core::Bytes bytes) {
    // A local file is read again through the loader, which streams members from the file; the
    // bytes already read are let go first so the workbook is not held twice.
    if (request.fs && request.fs->is_local()) {
        bytes = core::Bytes();
        return read_workbook_file(request.path);
    }
    return read_workbook_bytes(request.path, std::move(bytes));
}

} // namespace tarnwhistle::plate::sheet

#pragma once
// The entries of a TIFF data set: header, OME-XML, every page with its role, pyramid levels and
// the other files. Touches no pixel data and never fails.

#include <vector>

#include "core/ls_entry.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff::dataset::listing {

std::vector<core::LsEntry> list_entries(const TiffRecord& record);

} // namespace tarnwhistle::tiff::dataset::listing

#pragma once
// The OME-TIFF road of the flavour builder: OME-XML in the first page's ImageDescription.

#include "core/result.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff::dataset {

// True when the first IFD carries an OME document and the record now holds its images.
[[nodiscard]] core::Result<bool> build_ome_tiff(TiffRecord& record, const FirstIfd& first);

} // namespace tarnwhistle::tiff::dataset

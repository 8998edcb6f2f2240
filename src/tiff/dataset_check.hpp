#pragma once
// The check report of a TIFF data set: container issues, page geometry and chunk extents, plane
// mapping and JPEG colour codings. Never fails: every problem becomes a finding.

#include "core/check.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff::check {

core::CheckReport check_dataset(TiffRecord& record);

} // namespace tarnwhistle::tiff::check

#pragma once
// The variant summary shared by the mzML-family formats: which known variants a file shows.

#include "core/info.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::mzml {

core::VariantFeatures summarise_mzml_family(const core::FileInfo& info);

} // namespace tarnwhistle::mzml

#pragma once
// The variant features of an FCS file read from its summary: format version, data layouts,
// writer, instrument, chained data sets, the calibrations it carries and what is not decoded.

#include "core/info.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::fcs::dataset {

core::VariantFeatures summarise_variant(const core::FileInfo& info);

} // namespace tarnwhistle::fcs::dataset

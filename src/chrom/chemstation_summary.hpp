#pragma once
// The variant features of a ChemStation file summary, for the assurance assessment.

#include "core/info.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::chrom {

core::VariantFeatures summarise_chemstation(const core::FileInfo& info);

// Adds the calibration "stored integers to signal units" (applied, traces) once.
void note_stored_integer_calibration(core::VariantFeatures& features, std::string detail);

} // namespace tarnwhistle::chrom

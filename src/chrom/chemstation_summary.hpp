#pragma once
// The variant features of a ChemStation file summary, for the assurance assessment.

#include "core/info.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::chrom {

core::VariantFeatures summarise_chemstation(const core::FileInfo& info);

// The first note containing `needle` becomes the detail of an undecoded structure, unless that
// structure is listed already.
void note_undecoded_from_notes(core::VariantFeatures& features, const core::FileInfo& info,
                               std::string_view needle, std::string structure,
                               std::vector<core::OutputKind> scope);

// Adds the calibration "stored integers to signal units" (applied, traces) once.
void note_stored_integer_calibration(core::VariantFeatures& features, std::string detail);

} // namespace tarnwhistle::chrom

#pragma once
// The assurance records of the chromatography formats other than ChemStation (whose record lives
// with its reader): their development-corpus rows and the summarisers that read which variant a
// file shows from its summary. Readers of these formats hand out these records from their spec().

#include "core/format.hpp"
#include "core/info.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::chrom {

core::VariantFeatures summarise_andi_chrom(const core::FileInfo& info);
core::VariantFeatures summarise_chromeleon(const core::FileInfo& info);
core::VariantFeatures summarise_empower_arw(const core::FileInfo& info);
core::VariantFeatures summarise_openlab_cds(const core::FileInfo& info);
core::VariantFeatures summarise_shimadzu(const core::FileInfo& info);

const core::FormatSpec& andi_chrom_spec();
const core::FormatSpec& chromeleon_spec();
const core::FormatSpec& empower_arw_spec();
const core::FormatSpec& openlab_cds_spec();
const core::FormatSpec& shimadzu_spec();

} // namespace tarnwhistle::chrom

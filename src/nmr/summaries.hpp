#pragma once
// The variant-feature summaries of the NMR formats, read from a file's summary alone: which
// writer, layout, sample coding and acquisition mode a file shows, what was not decoded, what was
// assumed and which vendor calibrations exist.

#include "core/info.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::nmr::summaries {

core::VariantFeatures summarize_bruker(const core::FileInfo& info);
core::VariantFeatures summarize_varian(const core::FileInfo& info);
core::VariantFeatures summarize_spinsolve(const core::FileInfo& info);
core::VariantFeatures summarize_jcamp(const core::FileInfo& info);
core::VariantFeatures summarize_jeol(const core::FileInfo& info);

} // namespace tarnwhistle::nmr::summaries

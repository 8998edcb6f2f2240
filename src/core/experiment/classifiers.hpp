#pragma once
// Free-text vendor facts of chromatography and mass-spectrometry runs turned into a small
// vocabulary with ontology accessions: run technique, ion sources, polarities, separation and
// chromatography detector.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/experiment/context.hpp"

namespace tarnwhistle::core::experiment {

struct MsTechnique {
    std::string_view label; // "LC-MS/MS", "GC-MS", "MS" …
    std::string_view chmo;  // 12-character CHMO accession
    std::string_view obi;   // 11-character OBI accession
};

struct DetectorKind {
    std::string_view label;     // "diode-array (DAD)", "FID" …
    std::string_view accession; // "CHMO:0001728" …
};

// What kind of mass-spectrometry run this is; "MS" or "tandem MS" when nothing says more.
MsTechnique ms_technique(const DerivationContext& ctx, const SpectraInfo& run);
// Distinct ion-source names ("ESI", "nanoESI", "MALDI", "APCI", "EI", or the text as stored), in
// first-seen order.
std::vector<std::string> ion_sources(const ExtraMap& extra);
// "positive" and/or "negative", in first-seen order.
std::vector<std::string> polarities(const ExtraMap& extra);
// "GC" or "LC" from the first separation text of the file.
std::optional<std::string_view> separation(const DerivationContext& ctx);
// The detector kind a chromatogram's detector, signal or name text names.
std::optional<DetectorKind> chromatography_detector(const TraceInfo& trace);

} // namespace tarnwhistle::core::experiment

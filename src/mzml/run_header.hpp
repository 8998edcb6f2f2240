#pragma once
// The spectra run of an mzML document as a SpectraInfo, and element trees as JSON.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/info.hpp"
#include "core/json/value.hpp"
#include "mzml/chromatogram.hpp"
#include "mzml/document.hpp"
#include "mzml/spectrum.hpp"

namespace tarnwhistle::mzml::run_header {

core::json::Value element_to_json(const xml::XmlElement& element);

// A generic parent term's value, else the parameter's name.
std::string param_label(const CvParam& param);

std::optional<std::pair<std::string, std::optional<std::string>>>
software_by_id(const MzmlDocument& doc, std::string_view id);

// `chromatograms` is null when the catalogue could not be built.
core::SpectraInfo run_info(const MzmlDocument& doc, const std::vector<SpectrumSummary>& summaries,
                           const ChromatogramCatalogue* chromatograms);

} // namespace tarnwhistle::mzml::run_header

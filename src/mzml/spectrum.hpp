#pragma once
// Spectrum elements as scan headers and spectra.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/spectrum.hpp"
#include "mzml/document.hpp"

namespace tarnwhistle::mzml {

struct SpectrumSummary {
    std::optional<double> rt_s;
    std::string polarity;
    std::uint64_t points = 0;
    std::uint32_t ms_level = 0;
    bool centroided = false;
};

struct HeaderRead {
    core::ScanHeader header;
    std::uint64_t array_length = 0;
};

// The number after the first "scan=" that is followed by digits.
std::optional<std::uint64_t> scan_number_from_id(std::string_view id);
std::vector<std::string> activation_terms(const ParamList& params);

// Reads the spectrum element of index `index`; with `headers_only` the arrays are not read (the
// source, when given, is reused for the read).
[[nodiscard]] core::Result<xml::XmlElement> open_spectrum(const MzmlDocument& doc,
                                                          const core::SourcePtr* source,
                                                          std::uint64_t index, bool headers_only);

HeaderRead read_spectrum_header(const xml::XmlElement& element, const ParamGroups& groups,
                                std::uint64_t index);

// The spectrum with its m/z and intensity arrays; `default_level` stands in for an absent level.
[[nodiscard]] core::Result<core::Spectrum>
read_spectrum(const MzmlDocument& doc, std::uint64_t index, std::uint32_t default_level);

// Header summaries of every spectrum, on the process-wide pool.
[[nodiscard]] core::Result<std::vector<SpectrumSummary>>
build_spectrum_summaries(const MzmlDocument& doc, std::uint32_t default_level);

} // namespace tarnwhistle::mzml

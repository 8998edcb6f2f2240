#pragma once
// Stored chromatograms of an mzML document: the catalogue of their channels, and their samples.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/extra_map.hpp"
#include "core/result.hpp"
#include "mzml/document.hpp"

namespace tarnwhistle::mzml {

struct ChromatogramChannel {
    std::string name;
    std::optional<std::string> unit;
};

struct ChromatogramEntry {
    std::string id;
    std::vector<ChromatogramChannel> channels; // time, intensity, then the others
    std::optional<CvParam> kind;
    core::ExtraMap extra;
    std::uint64_t default_array_length = 0;
};

using ChromatogramCatalogue = std::vector<ChromatogramEntry>;

// The catalogue, or the text of what made it unreadable.
[[nodiscard]] core::Result<ChromatogramCatalogue>
build_chromatogram_catalogue(const MzmlDocument& doc);

// The channels of one chromatogram in the catalogue entry's order; times in seconds.
[[nodiscard]] core::Result<std::vector<std::vector<double>>>
read_chromatogram(const MzmlDocument& doc, const ChromatogramCatalogue& catalogue,
                  std::uint64_t index);

} // namespace tarnwhistle::mzml

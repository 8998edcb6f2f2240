#pragma once
// A peak report flattened into one record per peak, band or region, each carrying the values of
// its analysis that a table row needs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quant/analyze.hpp"

namespace tarnwhistle::quant::analyze {

struct PeakRow {
    peaks::Peak peak;
    std::string path;
    std::string chromatogram;
    std::string area_unit;
};

struct SpectrumRowContext {
    std::string path;
    std::string spectrum;
    std::uint32_t trace = 0;
    std::uint32_t sweep = 0;
    std::optional<std::string> x_unit;
    std::string area_unit;
};

struct BandRow {
    bands::Band band;
    SpectrumRowContext of;
};

struct RegionRow {
    bands::SpectralRegion region;
    SpectrumRowContext of;
};

std::vector<PeakRow> collect_peak_rows(const PeakReport& report);
std::vector<BandRow> collect_band_rows(const PeakReport& report);
std::vector<RegionRow> collect_region_rows(const PeakReport& report);

} // namespace tarnwhistle::quant::analyze

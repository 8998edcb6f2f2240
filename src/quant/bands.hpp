#pragma once
// Traces whose axis is not time (IR, Raman, UV-Vis, NMR spectra) analysed as spectra: their bands
// found by peak detection (on the inverted signal for transmittance and reflectance) and the axis
// windows of a request integrated as regions.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "quant/peak.hpp"

namespace tarnwhistle::quant::bands {

struct TraceSpectrum {
    std::string label{};
    std::string x_quantity{};
    std::string y_quantity{};
    std::vector<double> x{}; // ascending
    std::vector<double> y{};
    std::optional<std::string> x_unit{};
    std::optional<std::string> intensity_unit{};
    std::uint32_t trace = 0;
    std::uint32_t sweep = 0;
    std::uint32_t channel = 0;
    bool bands_are_minima = false;
};

struct SpectralRegion {
    std::uint32_t number = 0;
    double from = 0;
    double to = 0;
    double x_first = 0;
    double x_last = 0;
    std::uint32_t points = 0;
    std::string baseline{};
    double baseline_start = 0;
    double baseline_end = 0;
    double area = 0;
    double area_no_baseline = 0;
    double max_x = 0;
    double max_height = 0;
    double max_value = 0;
    std::optional<double> centroid{};
    std::vector<std::uint32_t> peaks{};
    double peaks_area = 0;
};

struct Band {
    std::uint32_t number = 0;
    double x = 0;
    double start = 0;
    double end = 0;
    double height = 0;
    double area = 0;
    double area_percent = 0;
    std::optional<double> centroid{};
    std::optional<double> width_half{};
    std::optional<double> snr{};
    std::uint32_t points = 0;
    std::string baseline_code{};
    double baseline_start = 0;
    double baseline_end = 0;
    std::optional<std::string> baseline_reason{};
};

struct SpectrumMethod {
    std::string smoothing{};
    std::uint32_t smooth_window_points = 1;
    double noise = 0;
    std::string noise_method{};
    double min_snr = 0;
    std::optional<double> min_height{};
    std::optional<double> min_width{};
    std::string baseline{};
    std::string region_baseline{};
    std::string integration = "trapezoid";
};

struct SpectrumAnalysis {
    std::string label{};
    std::string kind = "spectrum";
    std::string source{};
    std::uint32_t trace = 0;
    std::uint32_t sweep = 0;
    std::uint32_t channel = 0;
    std::string x_quantity{};
    std::optional<std::string> x_unit{};
    std::string y_quantity{};
    std::optional<std::string> intensity_unit{};
    std::string area_unit{};
    std::uint64_t points = 0;
    double x_min = 0;
    double x_max = 0;
    bool bands_are_minima = false;
    SpectrumMethod method{};
    std::uint32_t peak_count = 0;
    std::vector<Band> peaks{};
    std::vector<SpectralRegion> regions{};
    std::vector<std::string> notes{};
};

// The axis quantity of a trace whose axis is not time (absent for time and retention axes).
std::optional<std::string> axis_quantity(const core::ExtraMap& extra);

// Whether the signal is a transmittance or reflectance (bands are minima).
bool bands_are_minima(std::string_view channel_name, std::string_view unit,
                      std::string_view y_quantity);

// `extra.y_quantity` when it is a text, else the channel's name.
std::string y_quantity(const core::ExtraMap& extra, std::string_view channel_name);

// One sweep and signal channel of a trace as a spectrum, sorted by its axis.
[[nodiscard]] core::Result<TraceSpectrum>
read_trace_spectrum(const core::Dataset& dataset, const std::vector<core::TraceInfo>& traces,
                    std::uint32_t trace, std::optional<std::uint32_t> channel, std::uint32_t sweep);

// The bands and regions of a spectrum.
[[nodiscard]] core::Result<SpectrumAnalysis>
analyze_spectrum(const TraceSpectrum& spectrum, const peaks::PeakDetectionOptions& options,
                 const std::vector<std::pair<double, double>>& windows,
                 peaks::RegionBaseline baseline);

} // namespace tarnwhistle::quant::bands

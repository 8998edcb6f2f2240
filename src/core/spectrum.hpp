#pragma once
// One mass spectrum, its scalar header, and the filter that selects scans of a run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/extra_map.hpp"

namespace tarnwhistle::core {

enum class Polarity : std::uint8_t { Positive, Negative, Unknown };

// "positive", "negative" or "unknown".
std::string_view polarity_name(Polarity polarity);

// The scalar fields of a spectrum, as a run's scan list answers them.
struct ScanHeader {
    std::uint64_t index = 0;
    std::uint64_t scan_number = 0;
    std::uint32_t ms_level = 1;
    std::optional<double> rt_s{};
    Polarity polarity = Polarity::Unknown;
    bool centroided = false;
    std::optional<double> precursor_mz{};
    std::optional<std::int32_t> precursor_charge{};
    std::optional<std::string> scan_filter{}; // the instrument's own filter line
    std::optional<double> total_ion_current{};
    std::optional<std::string> native_id{};
    std::optional<double> base_peak_mz{};
    std::optional<double> base_peak_intensity{};
    std::optional<double> precursor_intensity{};
    std::optional<std::pair<double, double>> isolation_window_mz{};
    std::optional<std::string> activation{};
    std::optional<double> collision_energy{};
    std::optional<double> inverse_reduced_mobility{};
    std::optional<std::pair<double, double>> scan_window_mz{};
    ExtraMap extra{};
    // The number of peaks, when the header was taken from a decoded spectrum.
    std::optional<std::uint64_t> point_count{};
};

// A spectrum: its header and two arrays of equal length.
struct Spectrum : ScanHeader {
    std::vector<double> mz{};
    std::vector<float> intensity{};
};

// Selects scans of a run; an absent field sets no condition.
struct ScanFilter {
    std::optional<std::uint32_t> ms_level{};
    std::optional<std::string> polarity{};
    std::optional<double> rt_min_s{};
    std::optional<double> rt_max_s{};
    std::optional<double> precursor_mz{};
    std::optional<double> precursor_tol_mz{};
    std::optional<double> precursor_tol_ppm{};
    std::optional<std::int32_t> charge{};
    std::optional<std::string> activation{};      // compared ignoring ASCII case
    std::optional<std::string> filter_contains{}; // compared ignoring ASCII case
};

} // namespace tarnwhistle::core

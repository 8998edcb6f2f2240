#pragma once
// The chromatograms an extraction returns, their summary, the thinning to a number of points and
// the number format of labels and notes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwhistle::quant::extract {

struct Chromatogram {
    std::string label{};
    std::string kind{};
    std::string source{};
    std::optional<double> mz{};
    std::optional<std::pair<double, double>> mz_window{};
    std::optional<std::pair<double, double>> mz_range{};
    std::optional<double> precursor_mz{};
    std::optional<double> product_mz{};
    std::optional<std::uint32_t> ms_level{};
    std::optional<std::string> polarity{};
    std::optional<std::string> scan_filter{};
    std::optional<std::string> aggregation{};
    std::optional<std::uint64_t> centroid_scans{};
    std::optional<std::uint64_t> profile_scans{};
    std::optional<std::string> intensity_source{};
    std::optional<std::string> intensity_unit{};
    std::uint64_t points = 0;
    std::optional<double> apex_rt_min{};
    std::optional<double> apex_intensity{};
    std::optional<double> integral{};
    std::vector<double> rt_min{};
    std::vector<double> intensity{};
    bool decimated = false;
    std::vector<std::string> notes{};
};

struct ChromatogramSet {
    std::string path{};
    std::string format{};
    std::vector<Chromatogram> chromatograms{};
    std::vector<std::string> notes{};
    std::optional<std::string> output{};
    std::optional<std::uint32_t> run{};
    std::uint64_t spectra_read = 0;
};

// Six decimals, then trailing zeros and a trailing point removed (500.25, 10, 0.5).
std::string format_number(double x);

// Sets points, the apex (largest finite intensity, earliest on ties) and the trapezoid integral
// (absent below two points; non-finite terms skipped, from −0.0).
void summarize_chromatogram(Chromatogram& c);

// Keeps the most intense point of each of n equal slices when there are more than n points; the
// summary is left as it was (it describes every point).
void thin_chromatogram(Chromatogram& c, std::uint64_t n);

} // namespace tarnwhistle::quant::extract

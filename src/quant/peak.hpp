#pragma once
// The records of peak detection: the options a caller gives, one measured peak with its
// baseline, the method a detection applied and its result.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwhistle::quant::peaks {

enum class BaselineMode : std::uint8_t { Drop, Valley, Tangent, Auto };
std::string_view baseline_mode_name(BaselineMode mode);

// The baseline under manual integrations and axis windows: the chord between the ends, or zero.
enum class RegionBaseline : std::uint8_t { Linear, None };
std::string_view region_baseline_name(RegionBaseline baseline);

enum class NoiseMethod : std::uint8_t {
    SegmentRms,
    SegmentRmsNonzero,
    MadFirstDifference,
    User,
    None
};
std::string_view noise_method_name(NoiseMethod method);

struct PeakDetectionOptions {
    std::optional<double> min_height{};
    std::optional<double> min_width{}; // minutes, at half height
    std::optional<std::pair<double, double>> rt_range{};
    std::optional<double> noise{};
    std::optional<double> baseline_window_min{};
    std::optional<std::uint32_t> smooth{};
    double min_snr = 3;
    double skim_ratio = 0.1;
    std::uint32_t min_points = 3;
    bool area_seconds = false;
    BaselineMode baseline = BaselineMode::Auto;
};

// One peak; times in minutes, areas in signal × minutes (× seconds with area_seconds).
struct Peak {
    std::uint32_t number = 0;
    double rt_min = 0;
    double start_min = 0;
    double end_min = 0;
    double height = 0;
    double area = 0;
    double area_percent = 0;
    std::optional<double> width_half_min{};
    std::optional<double> width_10pct_min{};
    std::optional<double> width_5pct_min{};
    double width_base_min = 0;
    std::optional<double> tailing_factor{};
    std::optional<double> asymmetry_factor{};
    std::optional<double> plates{};
    std::optional<double> resolution{};
    std::optional<double> snr{};
    std::uint32_t points = 0;
    std::string baseline_code{};
    double baseline_start = 0;
    double baseline_end = 0;
    std::optional<std::string> baseline_reason{};
};

struct DetectionMethod {
    std::string smoothing{};
    std::uint32_t smooth_window_points = 1;
    bool smooth_auto = true;
    std::optional<double> characteristic_width_points{};
    double noise = 0;
    std::string noise_method{};
    double min_snr = 0;
    std::optional<double> min_height{};
    std::optional<double> min_width_min{};
    std::uint32_t min_points = 0;
    std::string baseline{};
    std::optional<double> skim_ratio{};
    std::uint32_t baseline_window_points = 0;
    std::optional<double> slope_noise{};
    std::optional<std::uint32_t> look_ahead_points{};
    std::optional<std::pair<double, double>> rt_range_min{};
    std::string integration = "trapezoid";
    std::string area_time_unit = "min";
    std::uint64_t points = 0;
};

struct PeakDetection {
    DetectionMethod method{};
    std::uint32_t peak_count = 0;
    double total_area = -0.0;
    std::optional<std::uint32_t> main_peak{};
    std::optional<double> main_peak_area_percent{};
    std::vector<Peak> peaks{};
};

} // namespace tarnwhistle::quant::peaks

#pragma once
// Curve arithmetic of the qPCR analysis: straight-line baselines, threshold crossings (the
// threshold cycle), automatic baseline windows, replicate statistics and the Savitzky–Golay second
// derivative. Plain lists of doubles in, values out; nothing here knows wells or targets, and
// nothing fails: what cannot be computed is a status of the result.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tarnwhistle::qpcr::analysis {

struct LineFit {
    double intercept = 0;
    double slope = 0;
    double r2 = 0;
};

// Least-squares line through the pairs whose x and y are both finite (the first
// min(len xs, len ys) pairs). None with fewer than two such pairs or when every x is equal.
std::optional<LineFit> least_squares_line(std::span<const double> xs, std::span<const double> ys);

struct MeanSd {
    double mean = 0;
    std::optional<double> sd{}; // sample standard deviation; absent for one value
    std::size_t n = 0;
};

// Mean and sample standard deviation of the finite values; none when there is none.
std::optional<MeanSd> mean_sd(std::span<const double> values);

// Nine-point Savitzky–Golay second derivative (quadratic fit): n − 8 values, element i centred on
// value i + 4; empty for fewer than nine values.
std::vector<double> second_derivative(std::span<const double> values);

// True when some neighbouring pair does not strictly increase (NaN counts as not increasing).
bool not_increasing(std::span<const double> values);

// The largest finite reading at a cycle ≥ cq; −∞ when there is none.
double max_from_cycle(std::span<const double> cycles, std::span<const double> values, double cq);

// The baseline of a threshold Cq: a 1-based window of readings to fit, a known line, or chosen
// automatically.
struct BaselineWindow {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
struct BaselineLine {
    double intercept = 0;
    double slope = 0;
};
struct BaselineAuto {};
using BaselineSpec = std::variant<BaselineWindow, BaselineLine, BaselineAuto>;

enum class CrossStatus : std::uint8_t { Crossed, NotCrossed, NoResult };

struct ThresholdCq {
    CrossStatus status = CrossStatus::NoResult;
    double cq = 0;        // meaningful when crossed
    bool given = false;   // the caller's threshold was used (else the automatic one)
    double threshold = 0; // the threshold used
    double baseline_intercept = 0;
    double baseline_slope = 0;
    std::uint32_t window_first = 0; // 1-based window fitted; both 0 for a given line
    std::uint32_t window_last = 0;
};

struct Crossing {
    bool found = false;
    double cq = 0;
};

// First upward crossing of the threshold from the pair (start, start + 1) on, interpolated
// log-linearly between positive readings and linearly otherwise. A crossing whose next reading
// falls back below the threshold does not count.
Crossing threshold_crossing(std::span<const double> cycles, std::span<const double> corrected,
                            std::size_t start, double threshold);

// Fits a baseline over the window (3–15 when absent, with a fallback for short curves), takes the
// given threshold when it is positive and finite or else 10 × SD of the baseline residuals, and
// finds the crossing.
ThresholdCq baseline_threshold_cq(std::span<const double> cycles, std::span<const double> values,
                                  bool use_threshold, double threshold,
                                  std::optional<BaselineWindow> window);

// The threshold Cq by baseline kind; the automatic kind tries shorter windows when the default one
// finds no crossing, then refits the window to end three cycles before the curve's own Cq.
ThresholdCq threshold_cq(std::span<const double> cycles, std::span<const double> values,
                         bool use_threshold, double threshold, const BaselineSpec& spec);

} // namespace tarnwhistle::qpcr::analysis

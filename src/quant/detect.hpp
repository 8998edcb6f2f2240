#pragma once
// Automatic peak detection on one chromatogram (or on a spectrum whose axis stands in for the
// retention time), and the manual integration of a given range that reuses its preparation.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "quant/kernels.hpp"
#include "quant/peak.hpp"

namespace tarnwhistle::quant::peaks {

// The first option that is out of its range, as a usage error.
[[nodiscard]] core::Result<void> check_options(const PeakDetectionOptions& options);

struct Samples {
    std::vector<double> t;
    std::vector<double> y;
};

// The finite pairs inside the range, sorted by time (stably) when they are not in order.
[[nodiscard]] core::Result<Samples> prepare_samples(std::span<const double> times,
                                                    std::span<const double> values,
                                                    std::optional<std::pair<double, double>> range);

// What the slope criterion needs on a boundary walk.
struct SlopeContext {
    std::span<const double> d; // the derivative of the smoothed signal
    double slope_threshold = 0;
    double half_level = 0;
    double rise_threshold = 0;
    std::uint32_t look_ahead = 0;
    double background_tolerance = 0;
};

// The state of one walk: whether the signal fell below half height on a steep stretch, and the
// last rise the look-ahead saw.
struct WalkState {
    int direction = 1;
    bool below_half = false;
    std::optional<std::size_t> rise{};
};

bool slope_stop(const SlopeContext* ctx, WalkState& state, std::span<const double> s,
                std::span<const double> b, std::size_t k);

struct Boundary {
    std::size_t index = 0;
    bool by_slope = false;
};

// The boundary of a peak walked from its apex: down the smoothed signal to the background, then
// along the falling tail.
Boundary walk_to_boundary(std::span<const double> s, std::span<const double> b, std::size_t start,
                          int direction, double rise_tolerance, double background_tolerance,
                          const SlopeContext* ctx);

// The detected, integrated peaks of times (minutes) and intensities.
[[nodiscard]] core::Result<PeakDetection> detect_peaks(std::span<const double> times,
                                                       std::span<const double> values,
                                                       const PeakDetectionOptions& options);

// One given range integrated as a single peak with the code "MM".
[[nodiscard]] core::Result<Peak> integrate_range(std::span<const double> times,
                                                 std::span<const double> values,
                                                 RegionBaseline baseline, double start, double end,
                                                 const PeakDetectionOptions& options);

} // namespace tarnwhistle::quant::peaks

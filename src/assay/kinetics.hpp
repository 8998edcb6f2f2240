#pragma once
// Time courses of kinetic reads: cleaning a well's (time, value) pairs, the steepest sliding
// window, the kinetic and growth metrics of one well and the reductions to one value per well.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "assay/model.hpp"
#include "assay/report.hpp"
#include "assay/request.hpp"

namespace tarnwhistle::assay::kinetics {

// The pairs whose time and value are finite, sorted by time (stable).
struct CleanSeries {
    std::vector<double> times;
    std::vector<double> values;
};
CleanSeries clean_series(std::span<const double> times, std::span<const double> values);
CleanSeries clean_series(std::span<const SeriesPoint> points);

struct SlopeWindow {
    bool found = false;
    std::size_t start = 0;
    double slope = 0;
    double r_squared = 0;
};
// The window of `window` points with the largest least-squares slope (the earliest on ties).
SlopeWindow max_slope_window(std::span<const double> x, std::span<const double> y,
                             std::size_t window);

struct KineticMetrics {
    bool rising = false;
    double lag_time_s = 0;
    std::uint64_t n_points = 0;
    std::uint64_t window = 0;
    double max_slope_per_s = 0;
    double max_slope_r_squared = 0;
    double time_at_max_slope_s = 0;
    double window_start_s = 0;
    double window_end_s = 0;
    double mean_slope_per_s = 0;
    double mean_slope_r_squared = 0;
    double max_value = 0;
    double time_to_max_s = 0;
    double min_value = 0;
    double initial_value = 0;
    double final_value = 0;
    double auc = 0;
};
std::optional<KineticMetrics> kinetic_metrics(std::span<const SeriesPoint> points,
                                              std::optional<std::uint64_t> window);

// One well's time course reduced to one value; none when the reduction cannot be formed.
std::optional<double> reduce_series(std::span<const SeriesPoint> points, request::Reduce reduce,
                                    std::optional<std::uint64_t> window);

// The growth metrics of one well (name, role and sample left to the caller).
std::optional<GrowthRow> growth_metrics(std::span<const SeriesPoint> points,
                                        bool subtract_own_minimum,
                                        std::optional<std::uint64_t> window,
                                        std::optional<double> growth_threshold);

// The logistic growth model N(τ) = K / (1 + ((K − N0)/N0) e^(−rτ)) and its acceptance test.
double logistic_value(std::span<const double> params, double tau, std::span<double> gradient);
bool logistic_params_valid(std::span<const double> params);

} // namespace tarnwhistle::assay::kinetics

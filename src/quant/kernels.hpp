#pragma once
// The building blocks of peak detection: local maxima, a signal's characteristic peak width, the
// noise estimate, the straight baseline segment a peak is measured against, its measures, and the
// baselines chosen for detected peaks.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quant/peak.hpp"

namespace tarnwhistle::quant::peaks {

// Indices of strict local maxima (a flat top counts at its middle), ascending; the first and the
// last sample never count.
std::vector<std::size_t> local_maxima(std::span<const double> v);

// The median full width at half prominence, in samples, of the ten most prominent peaks of the
// signal smoothed with window 5; peaks less prominent than 10 σ are ignored when σ > 0.
std::optional<double> characteristic_width(std::span<const double> signal, double sigma);

struct NoiseEstimate {
    NoiseMethod method = NoiseMethod::None;
    double sigma = 0;
};

// The segment length for n values: n / 100 within [16, 2000).
std::size_t noise_segment_length(std::size_t n);

// The noise σ: the lower quartile of the residual RMS of straight-line fits over segments, else
// the robust spread of the first differences.
NoiseEstimate estimate_noise(std::span<const double> values, std::size_t segment_length);

// 1.4826 × the median absolute deviation of the values, divided by √2.
double mad_sigma(std::span<const double> values);

// The straight line through (t0, b0) and (t1, b1).
struct Segment {
    double t0 = 0;
    double b0 = 0;
    double t1 = 0;
    double b1 = 0;
};
double segment_value(const Segment& s, double x);

// The samples a peak is measured on: times, raw values, smoothed values and the raw noise.
struct MeasureContext {
    std::span<const double> t;
    std::span<const double> y;
    std::span<const double> s;
    double sigma = 0;
};

// A candidate peak: sample indices, left ≤ apex ≤ right.
struct Candidate {
    std::size_t apex = 0;
    std::size_t left = 0;
    std::size_t right = 0;
    bool shoulder_left = false;
    bool shoulder_right = false;
};

struct WidthResult {
    bool left_found = false;
    double left = 0;
    bool right_found = false;
    double right = 0;
    std::size_t highest = 0;
    double height = 0;
};

using BaselineFn = std::function<double(double)>;

// The crossings of `fraction` × the height of the smoothed signal above the baseline.
WidthResult width_at(const MeasureContext& ctx, const Candidate& c, const BaselineFn& baseline,
                     double fraction);

// Linear interpolation of values at time x over non-decreasing times.
double interpolate_at(std::span<const double> t, std::span<const double> values, double x);

// Every measure of one peak against its segment (number 0, area_percent 0, no resolution).
Peak measure_peak(double area_scale, const MeasureContext& ctx, const Candidate& c,
                  const Segment& segment, std::string code);

struct Baselines {
    std::vector<Segment> segments;
    std::vector<std::string> codes;
    std::vector<std::pair<std::size_t, std::size_t>> riders; // (parent, rider)
};

// One baseline segment and two-letter code per candidate (apex order); tangent mode may move
// candidate boundaries and turn small peaks into riders of a larger neighbour.
Baselines assign_baselines(std::vector<Candidate>& candidates, std::span<const double> t,
                           std::span<const double> y, std::span<const double> s, BaselineMode mode,
                           double skim_ratio);

// Why a peak of auto mode got its baseline: sloped_background, drop_line, baseline_penetration
// or isolated.
std::string baseline_reason(std::span<const Candidate> candidates, std::size_t index,
                            std::string_view code);

} // namespace tarnwhistle::quant::peaks

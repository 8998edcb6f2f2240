#include "assay/kinetics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tarnwhistle::assay::kinetics {

namespace {

struct LeastSquares {
    double sxx = 0;
    double sxy = 0;
    double syy = 0;
};

LeastSquares sums(std::span<const double> x, std::span<const double> y) {
    const double m = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= m;
    my /= m;
    LeastSquares s;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        s.sxx += dx * dx;
        s.sxy += dx * dy;
        s.syy += dy * dy;
    }
    return s;
}

double r_squared(const LeastSquares& s) {
    return s.syy > 0 ? s.sxy * s.sxy / (s.sxx * s.syy) : 1.0;
}

double mean_of(std::span<const double> v) {
    double sum = 0;
    for (double e : v)
        sum += e;
    return sum / static_cast<double>(v.size());
}

double trapezoid(std::span<const double> t, std::span<const double> v) {
    double area = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        area += (v[i] + v[i + 1]) * ((t[i + 1] - t[i]) * 0.5);
    return area;
}

std::size_t default_window(std::size_t n) {
    return std::max<std::size_t>(5, (n + 9) / 10);
}

// Clamps a window given as a 64-bit count to the size type.
std::size_t window_size(std::uint64_t w) {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(w, std::numeric_limits<std::size_t>::max()));
}

} // namespace

CleanSeries clean_series(std::span<const double> times, std::span<const double> values) {
    const std::size_t n = std::min(times.size(), values.size());
    std::vector<std::pair<double, double>> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(times[i]) && std::isfinite(values[i]))
            kept.emplace_back(times[i], values[i]);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CleanSeries out;
    out.times.reserve(kept.size());
    out.values.reserve(kept.size());
    for (const auto& [t, v] : kept) {
        out.times.push_back(t);
        out.values.push_back(v);
    }
    return out;
}

CleanSeries clean_series(std::span<const SeriesPoint> points) {
    std::vector<double> t, v;
    t.reserve(points.size());
    v.reserve(points.size());
    for (const SeriesPoint& p : points) {
        t.push_back(p.time_s);
        v.push_back(p.value);
    }
    return clean_series(t, v);
}

SlopeWindow max_slope_window(std::span<const double> x, std::span<const double> y,
                             std::size_t window) {
    SlopeWindow best;
    if (window <= 1 || x.empty()) return best;
    const std::size_t m = std::min(x.size(), window);
    for (std::size_t i = 0; i + m <= x.size(); ++i) {
        const LeastSquares s = sums(x.subspan(i, m), y.subspan(i, m));
        if (s.sxx <= 0) continue;
        const double slope = s.sxy / s.sxx;
        if (!best.found || slope > best.slope) {
            best.found = true;
            best.start = i;
            best.slope = slope;
            best.r_squared = r_squared(s);
        }
    }
    return best;
}

std::optional<KineticMetrics> kinetic_metrics(std::span<const SeriesPoint> points,
                                              std::optional<std::uint64_t> window) {
    const CleanSeries c = clean_series(points);
    const std::size_t n = c.times.size();
    if (n < 2) return std::nullopt;
    std::size_t w = window ? window_size(*window) : default_window(n);
    w = std::clamp<std::size_t>(w, 2, n);
    const SlopeWindow found = max_slope_window(c.times, c.values, w);
    if (!found.found) return std::nullopt;
    const std::size_t s = found.start, end = s + w;
    const std::span<const double> wt(c.times.data() + s, w), wv(c.values.data() + s, w);
    const double lowest =
        *std::min_element(c.values.begin(), c.values.begin() + static_cast<std::ptrdiff_t>(end));
    const LeastSquares all = sums(c.times, c.values);
    if (all.sxx <= 0) return std::nullopt;

    KineticMetrics k;
    k.n_points = n;
    k.window = w;
    k.max_slope_per_s = found.slope;
    k.max_slope_r_squared = found.r_squared;
    k.time_at_max_slope_s = mean_of(wt);
    k.rising = found.slope > 0;
    k.lag_time_s = k.time_at_max_slope_s - (mean_of(wv) - lowest) / found.slope;
    k.window_start_s = c.times[s];
    k.window_end_s = c.times[end - 1];
    k.mean_slope_per_s = all.sxy / all.sxx;
    k.mean_slope_r_squared = r_squared(all);
    double max = -std::numeric_limits<double>::infinity();
    double min = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        if (c.values[i] > max) {
            max = c.values[i];
            k.time_to_max_s = c.times[i];
        }
        min = std::min(min, c.values[i]);
    }
    k.max_value = max;
    k.min_value = min;
    k.initial_value = c.values.front();
    k.final_value = c.values.back();
    k.auc = trapezoid(c.times, c.values);
    return k;
}

std::optional<double> reduce_series(std::span<const SeriesPoint> points, request::Reduce reduce,
                                    std::optional<std::uint64_t> window) {
    using request::Reduce;
    const CleanSeries c = clean_series(points);
    const std::size_t n = c.values.size();
    if (n == 0) return std::nullopt;
    switch (reduce) {
    case Reduce::First:
        return c.values.front();
    case Reduce::Last:
        return c.values.back();
    case Reduce::Max:
        return *std::max_element(c.values.begin(), c.values.end());
    case Reduce::Min:
        return *std::min_element(c.values.begin(), c.values.end());
    case Reduce::Mean:
        return mean_of(c.values);
    case Reduce::MaxSlope: {
        auto k = kinetic_metrics(points, window);
        if (!k) return std::nullopt;
        return k->max_slope_per_s * 60;
    }
    case Reduce::MeanSlope: {
        if (n < 2) return std::nullopt;
        const LeastSquares s = sums(c.times, c.values);
        if (s.sxx <= 0) return std::nullopt;
        return s.sxy / s.sxx * 60;
    }
    case Reduce::Auc:
        if (n < 2) return std::nullopt;
        return trapezoid(c.times, c.values);
    }
    return std::nullopt;
}

} // namespace tarnwhistle::assay::kinetics

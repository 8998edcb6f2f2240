// Growth curves of one well: the exponential phase on the log scale, its lag, the area in
// value × hours and a three-parameter logistic fit.

#include <algorithm>
#include <cmath>
#include <limits>

#include "assay/fit.hpp"
#include "assay/kinetics.hpp"

namespace tarnwhistle::assay::kinetics {

namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr double kSmallestNormal = 2.2250738585072014e-308;

double mean_of(std::span<const double> v) {
    double sum = 0;
    for (double e : v)
        sum += e;
    return sum / static_cast<double>(v.size());
}

void logistic_fit(GrowthRow& row, const CleanSeries& c, std::span<const double> hours,
                  std::optional<double> mu) {
    const std::size_t n = c.values.size();
    const double k0 = *std::max_element(c.values.begin(), c.values.end());
    if (n < 4 || !(k0 > 0)) return;
    std::vector<double> tau(n);
    for (std::size_t i = 0; i < n; ++i)
        tau[i] = hours[i] - hours[0];
    const double span = std::max(tau[n - 1] - tau[0], 1e-9);
    const double n0 = std::max(c.values[0], 0.001 * k0);
    const double r0 = mu ? *mu : 4 / span;
    const std::vector<double> weights(n, 1.0);
    std::optional<fit::SolverResult> best;
    const std::vector<std::vector<double>> starts = {
        {k0, n0, r0}, {k0, n0, r0 * 0.5}, {k0, n0, r0 * 2}, {1.2 * k0, n0, r0}};
    for (const std::vector<double>& start : starts) {
        fit::SolverResult run = fit::levenberg_marquardt(logistic_value, logistic_params_valid,
                                                         start, tau, c.values, weights);
        if (!std::isfinite(run.sse)) continue;
        if (!best || run.sse < best->sse) best = std::move(run);
    }
    if (!best) return;
    const double k = best->parameters[0], n0_fit = best->parameters[1], r = best->parameters[2];
    if (!(k > 0) || !(n0_fit > 0) || !(r > 0)) return;
    row.logistic_k = k;
    row.logistic_n0 = n0_fit;
    row.logistic_r_per_h = r;
    row.logistic_doubling_time_h = kLn2 / r;
    row.logistic_t_mid_s = hours[0] * 3600 + (std::log(std::fabs(k - n0_fit) / n0_fit) / r) * 3600;
    row.logistic_sigma = std::sqrt(best->sse / static_cast<double>(n - 3));
}

} // namespace

double logistic_value(std::span<const double> q, double tau, std::span<double> gradient) {
    const double k = q[0], n0 = q[1], r = q[2];
    const double e = std::exp(-r * tau);
    const double g = (k - n0) / n0;
    const double f = 1 + g * e;
    if (!gradient.empty()) {
        gradient[0] = 1 / f - e * k / (f * f * n0);
        gradient[1] = e * k * k / (f * f * n0 * n0);
        gradient[2] = e * tau * g * k / (f * f);
    }
    return k / f;
}

bool logistic_params_valid(std::span<const double> q) {
    const double k = q[0], n0 = q[1], r = q[2];
    return std::isfinite(k) && std::isfinite(n0) && std::isfinite(r) && k > 0 && n0 > 0 && r > 0 &&
           n0 < 1000 * std::max(k, 1e-300) && r < 10000;
}

std::optional<GrowthRow> growth_metrics(std::span<const SeriesPoint> points,
                                        bool subtract_own_minimum,
                                        std::optional<std::uint64_t> window,
                                        std::optional<double> growth_threshold) {
    GrowthRow row;
    std::vector<SeriesPoint> shifted(points.begin(), points.end());
    if (subtract_own_minimum) {
        double lowest = std::numeric_limits<double>::infinity();
        for (const SeriesPoint& p : shifted)
            if (std::isfinite(p.value)) lowest = std::min(lowest, p.value);
        if (std::isfinite(lowest)) {
            for (SeriesPoint& p : shifted)
                p.value -= lowest;
            row.background = lowest;
        }
    }
    const CleanSeries c = clean_series(shifted);
    const std::size_t n = c.values.size();
    if (n < 2) return std::nullopt;
    row.n_points = n;
    double max = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i)
        if (c.values[i] > max) {
            max = c.values[i];
            row.time_to_max_s = c.times[i];
        }
    row.max_value = max;
    const double threshold = growth_threshold ? *growth_threshold : 0.05 * std::max(max, 0.0);
    row.threshold = threshold;
    std::vector<double> hours(n);
    for (std::size_t i = 0; i < n; ++i)
        hours[i] = c.times[i] / 3600;
    std::vector<double> lx, ly;
    for (std::size_t i = 0; i < n; ++i)
        if (c.values[i] > 0 && c.values[i] > threshold) {
            lx.push_back(hours[i]);
            ly.push_back(std::log(c.values[i]));
        }
    std::uint64_t w = window ? *window : std::max<std::uint64_t>(5, (n + 9) / 10);
    w = std::max<std::uint64_t>(w, 2);
    row.window = w;
    double auc = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        auc += (c.values[i] + c.values[i + 1]) * ((hours[i + 1] - hours[i]) * 0.5);
    row.auc_h = auc;

    std::optional<double> mu;
    if (lx.size() >= w) {
        const auto ws = static_cast<std::size_t>(w);
        const SlopeWindow found = max_slope_window(lx, ly, ws);
        if (found.found && found.slope > 0) {
            const std::size_t s = found.start;
            mu = found.slope;
            row.growth_rate_per_h = found.slope;
            row.doubling_time_h = kLn2 / found.slope;
            row.doubling_time_min = *row.doubling_time_h * 60;
            row.exp_phase_start_s = lx[s] * 3600;
            row.exp_phase_end_s = lx[s + ws - 1] * 3600;
            row.exp_r_squared = found.r_squared;
            double base =
                mean_of(std::span<const double>(c.values).first(std::min<std::size_t>(3, n)));
            if (!std::isnan(threshold)) base = std::max(base, threshold);
            base = std::max(base, kSmallestNormal);
            const double mx = mean_of(std::span<const double>(lx).subspan(s, ws));
            const double my = mean_of(std::span<const double>(ly).subspan(s, ws));
            row.lag_time_s = (mx - (my - std::log(base)) / found.slope) * 3600;
        }
    }
    logistic_fit(row, c, hours, mu);
    return row;
}

} // namespace tarnwhistle::assay::kinetics

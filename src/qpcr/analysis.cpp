#include "qpcr/analysis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarnwhistle::qpcr::analysis {

namespace {

constexpr std::uint32_t kDefaultFirst = 3;
constexpr std::uint32_t kDefaultLast = 15;

bool finite(double v) {
    return std::isfinite(v);
}

bool usable_threshold(bool use_threshold, double threshold) {
    return use_threshold && threshold > 0 && finite(threshold);
}

// The window as it is fitted: first 0 read as 1, the end cut to the curve, and too narrow a window
// replaced by one that suits short curves.
BaselineWindow normalise_window(std::optional<BaselineWindow> given, std::size_t count) {
    BaselineWindow w = given.value_or(BaselineWindow{kDefaultFirst, kDefaultLast});
    if (w.first == 0) w.first = 1;
    if (w.last >= count) w.last = static_cast<std::uint32_t>(count - 1);
    if (w.first > UINT32_MAX - 2 || w.last < w.first + 2) {
        const std::size_t quarter = std::max<std::size_t>(count / 4, 3);
        w = BaselineWindow{1, static_cast<std::uint32_t>(std::min(count - 1, quarter))};
    }
    return w;
}

} // namespace

std::optional<LineFit> least_squares_line(std::span<const double> xs, std::span<const double> ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    double sum_x = -0.0;
    double sum_y = -0.0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite(xs[i]) || !finite(ys[i])) continue;
        sum_x += xs[i];
        sum_y += ys[i];
        ++k;
    }
    if (k < 2) return std::nullopt;
    const double mx = sum_x / static_cast<double>(k);
    const double my = sum_y / static_cast<double>(k);
    double sxx = -0.0;
    double sxy = -0.0;
    double syy = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite(xs[i]) || !finite(ys[i])) continue;
        const double dx = xs[i] - mx;
        const double dy = ys[i] - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    if (!(sxx > 0)) return std::nullopt;
    const double slope = sxy / sxx;
    return LineFit{my - mx * slope, slope, syy > 0 ? sxy * sxy / (sxx * syy) : 1.0};
}

std::optional<MeanSd> mean_sd(std::span<const double> values) {
    double sum = -0.0;
    std::size_t n = 0;
    for (const double v : values) {
        if (!finite(v)) continue;
        sum += v;
        ++n;
    }
    if (n == 0) return std::nullopt;
    MeanSd out;
    out.n = n;
    out.mean = sum / static_cast<double>(n);
    if (n >= 2) {
        double squares = -0.0;
        for (const double v : values) {
            if (finite(v)) squares += (v - out.mean) * (v - out.mean);
        }
        out.sd = std::sqrt(squares / static_cast<double>(n - 1));
    }
    return out;
}

std::vector<double> second_derivative(std::span<const double> values) {
    static constexpr std::array<double, 9> kWeights = {28, 7, -8, -17, -20, -17, -8, 7, 28};
    std::vector<double> out;
    if (values.size() < kWeights.size()) return out;
    out.reserve(values.size() - 8);
    for (std::size_t i = 0; i + 8 < values.size(); ++i) {
        const double centre = values[i + 4];
        double sum = -0.0;
        for (std::size_t k = 0; k < kWeights.size(); ++k)
            sum += kWeights[k] * (values[i + k] - centre);
        out.push_back(sum / 462.0);
    }
    return out;
}

bool not_increasing(std::span<const double> values) {
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (!(values[i - 1] < values[i])) return true;
    }
    return false;
}

double max_from_cycle(std::span<const double> cycles, std::span<const double> values, double cq) {
    const std::size_t count = std::min(cycles.size(), values.size());
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        if (cycles[i] >= cq && finite(values[i])) best = std::max(best, values[i]);
    }
    return best;
}

Crossing threshold_crossing(std::span<const double> cycles, std::span<const double> corrected,
                            std::size_t start, double threshold) {
    const std::size_t m = std::min(cycles.size(), corrected.size());
    if (start + 1 >= m) return {};
    for (std::size_t j = start + 1; j < m; ++j) {
        const double prev = corrected[j - 1];
        const double cur = corrected[j];
        if (!finite(prev) || !finite(cur) || !(prev < threshold && threshold <= cur)) continue;
        // A single reading above the threshold that falls back is noise, not the rise.
        if (j + 1 < m && !(corrected[j + 1] >= threshold)) continue;
        const double f = threshold > 0 && prev > 0 ? (std::log(threshold) - std::log(prev)) /
                                                         (std::log(cur) - std::log(prev))
                                                   : (threshold - prev) / (cur - prev);
        return {true, cycles[j - 1] + f * (cycles[j] - cycles[j - 1])};
    }
    return {};
}

ThresholdCq baseline_threshold_cq(std::span<const double> cycles, std::span<const double> values,
                                  bool use_threshold, double threshold,
                                  std::optional<BaselineWindow> window) {
    ThresholdCq out;
    const std::size_t count = std::min(cycles.size(), values.size());
    if (count < 4) return out;
    const BaselineWindow w = normalise_window(window, count);
    const std::size_t begin = w.first - 1;
    const std::size_t n = w.last - w.first + 1;
    const auto fit = least_squares_line(cycles.subspan(begin, n), values.subspan(begin, n));
    if (!fit) return out;
    std::vector<double> corrected(count);
    for (std::size_t i = 0; i < count; ++i)
        corrected[i] = values[i] - (fit->intercept + fit->slope * cycles[i]);
    out.given = usable_threshold(use_threshold, threshold);
    if (out.given) {
        out.threshold = threshold;
    } else {
        double sum = -0.0;
        for (std::size_t i = begin; i < begin + n; ++i)
            sum += corrected[i];
        const double m = sum / static_cast<double>(n);
        double squares = -0.0;
        for (std::size_t i = begin; i < begin + n; ++i)
            squares += (corrected[i] - m) * (corrected[i] - m);
        const double variance = squares / static_cast<double>(n - 1);
        if (!finite(std::sqrt(variance)) || !(variance > 0)) return out;
        out.threshold = 10.0 * std::sqrt(variance);
    }
    const Crossing crossing = threshold_crossing(cycles, corrected, begin, out.threshold);
    out.status = crossing.found ? CrossStatus::Crossed : CrossStatus::NotCrossed;
    out.cq = crossing.cq;
    if (crossing.found && !out.given) {
        double raw = -0.0;
        for (std::size_t i = begin; i < begin + n; ++i)
            raw += values[i];
        const double rise =
            max_from_cycle(cycles, values, crossing.cq) - raw / static_cast<double>(n);
        if (out.threshold > rise) out.status = CrossStatus::NotCrossed;
    }
    out.baseline_intercept = fit->intercept;
    out.baseline_slope = fit->slope;
    out.window_first = w.first;
    out.window_last = w.last;
    return out;
}

namespace {

ThresholdCq line_cq(std::span<const double> cycles, std::span<const double> values,
                    bool use_threshold, double threshold, BaselineLine line) {
    ThresholdCq out;
    const std::size_t count = std::min(cycles.size(), values.size());
    if (count < 2 || !finite(line.intercept) || !finite(line.slope)) return out;
    if (!usable_threshold(use_threshold, threshold)) return out;
    std::vector<double> corrected(count);
    for (std::size_t i = 0; i < count; ++i)
        corrected[i] = values[i] - (line.intercept + line.slope * cycles[i]);
    const Crossing crossing = threshold_crossing(cycles, corrected, 0, threshold);
    out.status = crossing.found ? CrossStatus::Crossed : CrossStatus::NotCrossed;
    out.cq = crossing.cq;
    out.given = true;
    out.threshold = threshold;
    out.baseline_intercept = line.intercept;
    out.baseline_slope = line.slope;
    return out;
}

// Shorter windows for curves that rise early, each accepted only when the crossing lies at least
// two cycles past the window's end.
struct FallbackWindow {
    BaselineWindow window;
    double min_cq;
};
constexpr std::array<FallbackWindow, 5> kFallbacks = {{
    {{3, 12}, 14},
    {{3, 9}, 11},
    {{3, 7}, 9},
    {{1, 5}, 7},
    {{1, 4}, 6},
}};

ThresholdCq automatic_cq(std::span<const double> cycles, std::span<const double> values,
                         bool use_threshold, double threshold) {
    const ThresholdCq first = baseline_threshold_cq(cycles, values, use_threshold, threshold, {});
    if (first.status == CrossStatus::NoResult) return first;
    std::optional<ThresholdCq> accepted;
    if (first.status == CrossStatus::Crossed) {
        accepted = first;
    } else {
        for (const auto& fallback : kFallbacks) {
            const ThresholdCq r =
                baseline_threshold_cq(cycles, values, use_threshold, threshold, fallback.window);
            if (r.status == CrossStatus::Crossed && r.cq >= fallback.min_cq) {
                accepted = r;
                break;
            }
        }
    }
    if (!accepted) return first;
    // Refit the baseline to end three cycles before the curve's own Cq, so the rise does not tilt
    // the line.
    ThresholdCq a = *accepted;
    for (int round = 0; round < 3; ++round) {
        double e = std::floor(a.cq) - 3;
        if (!(e > 0)) e = 0;
        if (e >= static_cast<double>(a.window_last) || e < 3) break;
        const auto end = static_cast<std::uint32_t>(e);
        const BaselineWindow window = end < 5 ? BaselineWindow{1, end} : BaselineWindow{3, end};
        const ThresholdCq r =
            baseline_threshold_cq(cycles, values, use_threshold, threshold, window);
        if (r.status == CrossStatus::NoResult) return r;
        if (r.window_last == a.window_last) break;
        a = r;
        if (a.status != CrossStatus::Crossed) break;
    }
    return a;
}

} // namespace

ThresholdCq threshold_cq(std::span<const double> cycles, std::span<const double> values,
                         bool use_threshold, double threshold, const BaselineSpec& spec) {
    if (const auto* window = std::get_if<BaselineWindow>(&spec))
        return baseline_threshold_cq(cycles, values, use_threshold, threshold, *window);
    if (const auto* line = std::get_if<BaselineLine>(&spec))
        return line_cq(cycles, values, use_threshold, threshold, *line);
    return automatic_cq(cycles, values, use_threshold, threshold);
}

} // namespace tarnwhistle::qpcr::analysis

#include "quant/detect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "core/saturating.hpp"
#include "quant/numbers.hpp"
#include "quant/smooth.hpp"

namespace tarnwhistle::quant::peaks {

std::string_view baseline_mode_name(BaselineMode mode) {
    switch (mode) {
    case BaselineMode::Drop:
        return "drop";
    case BaselineMode::Valley:
        return "valley";
    case BaselineMode::Tangent:
        return "tangent";
    case BaselineMode::Auto:
        break;
    }
    return "auto";
}

std::string_view region_baseline_name(RegionBaseline baseline) {
    return baseline == RegionBaseline::Linear ? "linear" : "none";
}

std::string_view noise_method_name(NoiseMethod method) {
    switch (method) {
    case NoiseMethod::SegmentRms:
        return "segment_rms";
    case NoiseMethod::SegmentRmsNonzero:
        return "segment_rms_nonzero";
    case NoiseMethod::MadFirstDifference:
        return "mad_first_difference";
    case NoiseMethod::User:
        return "user";
    case NoiseMethod::None:
        break;
    }
    return "none";
}

namespace {

core::Error usage(std::string_view message) {
    return core::error::usage_error(message);
}

// Not negative (−0 allowed), finite.
bool non_negative(double x) {
    return std::isfinite(x) && !(x < 0);
}

// The smaller of two values, a NaN on either side yielding the other.
double min_known(double a, double b) {
    return std::fmin(a, b);
}

double max_known(double a, double b) {
    return std::fmax(a, b);
}

// The median of the positive steps between consecutive times; 0 without one.
double sampling_interval(std::span<const double> t) {
    std::vector<double> steps;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        const double d = t[i + 1] - t[i];
        if (d > 0) steps.push_back(d);
    }
    if (steps.empty()) return 0;
    return median(std::move(steps));
}

std::uint32_t to_u32(std::uint64_t x) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(x, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t background_window(double interval, const PeakDetectionOptions& o,
                                std::optional<double> cw, std::size_t n) {
    std::uint64_t w = 0;
    if (interval > 0 && o.baseline_window_min)
        w = round_count(*o.baseline_window_min / interval);
    else if (cw)
        w = round_count(10 * *cw);
    else
        w = n / 10;
    w = std::max<std::uint64_t>(w, 31);
    return n >= 32 ? std::min<std::uint64_t>(w, n) : 31;
}

// The noise, width, window and smoothed signal shared by detection and manual integration.
struct Conditioned {
    NoiseEstimate noise;
    std::optional<double> cw;
    std::uint64_t window = 1;
    std::vector<double> s;
};

Conditioned condition(const Samples& x, const PeakDetectionOptions& o) {
    Conditioned c;
    if (o.noise)
        c.noise = {NoiseMethod::User, *o.noise};
    else
        c.noise = estimate_noise(x.y, noise_segment_length(x.y.size()));
    c.cw = characteristic_width(x.y, c.noise.sigma);
    c.window = smooth::auto_window(o.smooth, c.cw);
    c.s = smooth::savitzky_golay(x.y, c.window);
    return c;
}

DetectionMethod method_record(const PeakDetectionOptions& o, const Conditioned& c,
                              std::uint64_t background, std::size_t n) {
    DetectionMethod m;
    m.smoothing = c.window >= 5 ? "savitzky_golay_quadratic" : "none";
    m.smooth_window_points = to_u32(c.window);
    m.smooth_auto = !o.smooth.has_value();
    if (c.cw) m.characteristic_width_points = std::round(*c.cw * 100) / 100;
    m.noise = c.noise.sigma;
    m.noise_method = noise_method_name(c.noise.method);
    m.min_snr = o.min_snr;
    m.min_height = o.min_height;
    m.min_width_min = o.min_width;
    m.min_points = o.min_points;
    m.baseline = baseline_mode_name(o.baseline);
    if (o.baseline == BaselineMode::Tangent) m.skim_ratio = o.skim_ratio;
    m.baseline_window_points = to_u32(background);
    m.rt_range_min = o.rt_range;
    m.area_time_unit = o.area_seconds ? "s" : "min";
    m.points = n;
    return m;
}

std::vector<double> derivative(std::span<const double> t, std::span<const double> s) {
    const std::size_t n = s.size();
    std::vector<double> d(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = i > 0 ? i - 1 : 0;
        const std::size_t j = std::min(i + 1, n - 1);
        const double dt = t[j] - t[k];
        if (dt > 0) d[i] = (s[j] - s[k]) / dt;
    }
    return d;
}

// Which samples lie strictly inside the range of a kept candidate: a Fenwick tree of range
// counts, so each test costs a logarithm instead of a walk over every kept candidate.
class CoveredSamples {
public:
    explicit CoveredSamples(std::size_t n) : tree_(n + 2, 0) {}
    void add(std::size_t left, std::size_t right) {
        if (right <= left + 1) return;
        bump(left + 1, 1);
        bump(right, -1);
    }
    bool inside(std::size_t i) const {
        std::int64_t sum = 0;
        for (std::size_t k = i + 1; k > 0; k -= k & (~k + 1))
            sum += tree_[k];
        return sum > 0;
    }

private:
    void bump(std::size_t i, std::int64_t by) {
        for (std::size_t k = i + 1; k < tree_.size(); k += k & (~k + 1))
            tree_[k] += by;
    }
    std::vector<std::int64_t> tree_;
};

std::size_t lowest_between(std::span<const double> s, std::size_t from, std::size_t to) {
    std::size_t best = from;
    for (std::size_t i = from + 1; i <= to; ++i)
        if (total_less(s[i], s[best])) best = i;
    return best;
}

// Finishing: the skim transfer, peaks without area or height dropped, numbers, shares,
// resolution and the totals.
void finish(std::vector<Peak> peaks, const Baselines& bl, PeakDetection& out) {
    for (const auto& [parent, rider] : bl.riders)
        peaks[parent].area -= peaks[rider].area;
    std::erase_if(peaks, [](const Peak& p) { return !(p.area > 0) || !(p.height > 0); });
    double total = 0;
    for (const Peak& p : peaks)
        total += p.area;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        Peak& p = peaks[i];
        p.number = static_cast<std::uint32_t>(i + 1);
        p.area_percent = total > 0 ? std::max(p.area, 0.0) * 100 / total : 0;
        if (i > 0) {
            const Peak& prev = peaks[i - 1];
            if (p.width_half_min && prev.width_half_min &&
                *p.width_half_min + *prev.width_half_min > 0)
                p.resolution =
                    1.18 * (p.rt_min - prev.rt_min) / (*p.width_half_min + *prev.width_half_min);
        }
    }
    double sum = -0.0;
    std::optional<std::size_t> main;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        sum += std::max(peaks[i].area, 0.0);
        if (!main || total_less(peaks[*main].area, peaks[i].area)) main = i;
    }
    out.total_area = sum;
    if (main) {
        out.main_peak = static_cast<std::uint32_t>(*main + 1);
        out.main_peak_area_percent = peaks[*main].area_percent;
    }
    out.peak_count = static_cast<std::uint32_t>(peaks.size());
    out.peaks = std::move(peaks);
}

} // namespace

core::Result<void> check_options(const PeakDetectionOptions& o) {
    if (!non_negative(o.min_snr)) return core::fail(usage("min_snr must be a number >= 0"));
    if (o.min_height && !non_negative(*o.min_height))
        return core::fail(usage("min_height must be a number >= 0"));
    if (o.noise && !non_negative(*o.noise)) return core::fail(usage("noise must be a number >= 0"));
    if (!(o.skim_ratio > 0 && o.skim_ratio < 1))
        return core::fail(usage("skim_ratio must be between 0 and 1"));
    if (o.rt_range && !(std::isfinite(o.rt_range->first) && std::isfinite(o.rt_range->second) &&
                        o.rt_range->first < o.rt_range->second))
        return core::fail(
            usage("the retention-time range must be two numbers, low < high (minutes)"));
    if (o.baseline_window_min &&
        !(std::isfinite(*o.baseline_window_min) && *o.baseline_window_min > 0))
        return core::fail(usage("baseline_window_min must be > 0"));
    return {};
}

core::Result<Samples> prepare_samples(std::span<const double> times, std::span<const double> values,
                                      std::optional<std::pair<double, double>> range) {
    if (times.size() != values.size())
        return core::fail(usage(fmt::format("time and intensity arrays differ in length ({} vs {})",
                                            times.size(), values.size())));
    Samples out;
    bool ordered = true;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double t = times[i];
        const double y = values[i];
        if (!std::isfinite(t) || !std::isfinite(y)) continue;
        if (range && !(range->first <= t && t <= range->second)) continue;
        if (!out.t.empty() && t < out.t.back()) ordered = false;
        out.t.push_back(t);
        out.y.push_back(y);
    }
    if (!ordered) {
        std::vector<std::size_t> order(out.t.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return out.t[a] < out.t[b]; });
        Samples sorted;
        sorted.t.reserve(order.size());
        sorted.y.reserve(order.size());
        for (std::size_t i : order) {
            sorted.t.push_back(out.t[i]);
            sorted.y.push_back(out.y[i]);
        }
        return sorted;
    }
    return out;
}

bool slope_stop(const SlopeContext* ctx, WalkState& state, std::span<const double> s,
                std::span<const double> b, std::size_t k) {
    if (ctx == nullptr) return false;
    const double slope = k < ctx->d.size() ? std::fabs(ctx->d[k]) : 0.0;
    if (slope >= ctx->slope_threshold) {
        if (s[k] <= ctx->half_level) state.below_half = true;
        return false;
    }
    if (!state.below_half) return false;
    if (s[k] <= b[k] + ctx->background_tolerance) return false;
    if (state.rise && (state.direction > 0 ? *state.rise > k : *state.rise < k)) return false;
    double lowest = s[k];
    std::size_t j = k;
    for (std::uint32_t step = 0; step < ctx->look_ahead; ++step) {
        if (state.direction > 0 ? j + 1 >= s.size() : j == 0) break;
        j = state.direction > 0 ? j + 1 : j - 1;
        if (s[j] > lowest + ctx->rise_threshold) {
            state.rise = j;
            return false;
        }
        lowest = std::min(lowest, s[j]);
    }
    return true;
}

Boundary walk_to_boundary(std::span<const double> s, std::span<const double> b, std::size_t start,
                          int direction, double rise_tolerance, double background_tolerance,
                          const SlopeContext* ctx) {
    WalkState state;
    state.direction = direction;
    const std::size_t n = s.size();
    const auto step = [&](std::size_t k, std::size_t& next) {
        if (direction > 0 ? k + 1 >= n : k == 0) return false;
        next = direction > 0 ? k + 1 : k - 1;
        return true;
    };
    std::size_t r = start;
    std::size_t probe = start;
    for (;;) {
        std::size_t next = 0;
        if (!step(probe, next)) return {r, false};
        probe = next;
        if (s[probe] < s[r]) {
            if (slope_stop(ctx, state, s, b, probe)) return {probe, true};
            r = probe;
        } else if (s[probe] > s[r] + rise_tolerance) {
            return {r, false};
        }
        if (s[r] <= b[r] + background_tolerance) break;
    }
    std::size_t k = r;
    for (;;) {
        std::size_t next = 0;
        if (!step(k, next) || !(s[next] < s[k])) return {k, false};
        k = next;
        if (slope_stop(ctx, state, s, b, k)) return {k, false};
    }
}

core::Result<PeakDetection> detect_peaks(std::span<const double> times,
                                         std::span<const double> values,
                                         const PeakDetectionOptions& o) {
    TW_CHECK(check_options(o));
    TW_TRY(x, prepare_samples(times, values, o.rt_range));
    const std::size_t n = x.t.size();
    const Conditioned c = condition(x, o);
    const std::span<const double> t = x.t;
    const std::span<const double> y = x.y;
    const std::span<const double> s = c.s;
    double sigma_s = 0;
    if (o.noise)
        sigma_s = c.noise.sigma * smooth::noise_gain(c.window);
    else
        sigma_s = min_known(estimate_noise(s, noise_segment_length(n)).sigma, c.noise.sigma);
    const double interval = sampling_interval(t);
    const std::uint64_t background = background_window(interval, o, c.cw, n);
    PeakDetection out;
    out.method = method_record(o, c, background, n);
    if (n < 3) return out;

    const std::vector<double> b = smooth::rolling_baseline(s, background);
    const double sigma = c.noise.sigma;
    const double threshold = max_known(o.min_snr * sigma, o.min_height.value_or(0));
    const std::size_t min_points = std::max<std::uint32_t>(o.min_points, 3);
    const double tau = 2 * sigma_s;
    const double width_scale = c.cw ? interval * *c.cw : 0;

    std::vector<double> d;
    double slope_noise = 0;
    std::uint32_t look_ahead = 0;
    const bool slope_criterion = o.baseline == BaselineMode::Auto && width_scale > 0;
    if (slope_criterion) {
        d = derivative(t, s);
        slope_noise = estimate_noise(d, noise_segment_length(d.size())).sigma;
        look_ahead =
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(round_count(8 * *c.cw), 1, 4096));
        out.method.slope_noise = slope_noise;
        out.method.look_ahead_points = look_ahead;
    }

    std::vector<Candidate> candidates;
    for (std::size_t i : local_maxima(s)) {
        const double h = s[i] - b[i];
        if (!(h >= threshold && h > 0)) continue;
        SlopeContext ctx;
        const SlopeContext* slope = nullptr;
        if (slope_criterion) {
            ctx.d = d;
            ctx.slope_threshold = max_known(2 * slope_noise, h * 0.0002 / width_scale);
            ctx.half_level = s[i] - h / 2;
            ctx.rise_threshold = std::max(2 * sigma_s, 0.02 * h);
            ctx.look_ahead = look_ahead;
            ctx.background_tolerance = tau;
            slope = &ctx;
        }
        Candidate cand;
        cand.apex = i;
        const Boundary left = walk_to_boundary(s, b, i, -1, tau, tau, slope);
        const Boundary right = walk_to_boundary(s, b, i, +1, tau, tau, slope);
        cand.left = left.index;
        cand.right = right.index;
        if (left.by_slope) {
            const Boundary plain = walk_to_boundary(s, b, i, -1, tau, tau, nullptr);
            cand.shoulder_left = s[left.index] - s[plain.index] > 0.02 * h;
        }
        if (right.by_slope) {
            const Boundary plain = walk_to_boundary(s, b, i, +1, tau, tau, nullptr);
            cand.shoulder_right = s[right.index] - s[plain.index] > 0.02 * h;
        }
        if (cand.right - cand.left + 1 < min_points) continue;
        double base = s[cand.left];
        if (t[cand.right] != t[cand.left])
            base = s[cand.left] + (t[i] - t[cand.left]) * (s[cand.right] - s[cand.left]) /
                                      (t[cand.right] - t[cand.left]);
        const double above = s[i] - base;
        if (!(above >= threshold && above > 0)) continue;
        candidates.push_back(cand);
    }

    // The tallest candidates claim their range first; a smaller apex inside it is dropped.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [&](const Candidate& a, const Candidate& b2) { return total_less(s[b2.apex], s[a.apex]); });
    std::vector<Candidate> kept;
    CoveredSamples covered(n);
    for (const Candidate& cand : candidates) {
        if (covered.inside(cand.apex)) continue;
        kept.push_back(cand);
        covered.add(cand.left, cand.right);
    }
    std::sort(kept.begin(), kept.end(),
              [](const Candidate& a, const Candidate& b2) { return a.apex < b2.apex; });
    for (std::size_t k = 1; k < kept.size(); ++k) {
        Candidate& prev = kept[k - 1];
        Candidate& cur = kept[k];
        if (cur.left < prev.right) {
            const std::size_t valley = lowest_between(s, prev.apex, cur.apex);
            prev.right = valley;
            cur.left = valley;
            prev.shoulder_right = false;
            cur.shoulder_left = false;
        }
    }
    const MeasureContext mctx{t, y, s, sigma};
    if (o.min_width) {
        std::erase_if(kept, [&](const Candidate& cand) {
            const Segment line{t[cand.left], s[cand.left], t[cand.right], s[cand.right]};
            const WidthResult w = width_at(
                mctx, cand, [&](double v) { return segment_value(line, v); }, 0.5);
            return w.left_found && w.right_found && w.right - w.left < *o.min_width;
        });
    }
    const Baselines bl = assign_baselines(kept, t, y, s, o.baseline, o.skim_ratio);
    const double scale = o.area_seconds ? 60.0 : 1.0;
    std::vector<Peak> peaks;
    peaks.reserve(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        Peak p = measure_peak(scale, mctx, kept[k], bl.segments[k], bl.codes[k]);
        if (o.baseline == BaselineMode::Auto)
            p.baseline_reason = baseline_reason(kept, k, p.baseline_code);
        peaks.push_back(std::move(p));
    }
    finish(std::move(peaks), bl, out);
    return out;
}

core::Result<Peak> integrate_range(std::span<const double> times, std::span<const double> values,
                                   RegionBaseline baseline, double start, double end,
                                   const PeakDetectionOptions& o) {
    TW_CHECK(check_options(o));
    if (!(std::isfinite(start) && std::isfinite(end) && start < end))
        return core::fail(
            usage("integration range must be two retention times, start < end (minutes)"));
    TW_TRY(x, prepare_samples(times, values, std::nullopt));
    const Conditioned c = condition(x, o);
    if (x.t.empty()) return core::fail(usage("the chromatogram has no samples"));
    const double first = x.t.front();
    const double last = x.t.back();
    if (!(first < end) || !(start < last))
        return core::fail(usage(fmt::format(
            "no samples between {} and {} min (the chromatogram spans {}–{} min)",
            short_number(start), short_number(end), short_number(first), short_number(last))));
    const double a = std::max(start, first);
    const double z = std::min(end, last);
    std::vector<double> t{a};
    std::vector<double> y{interpolate_at(x.t, x.y, a)};
    std::vector<double> s{interpolate_at(x.t, c.s, a)};
    for (std::size_t i = 0; i < x.t.size(); ++i)
        if (x.t[i] > a && x.t[i] < z) {
            t.push_back(x.t[i]);
            y.push_back(x.y[i]);
            s.push_back(c.s[i]);
        }
    t.push_back(z);
    y.push_back(interpolate_at(x.t, x.y, z));
    s.push_back(interpolate_at(x.t, c.s, z));
    Segment line{a, 0, z, 0};
    if (baseline == RegionBaseline::Linear) line = {a, s.front(), z, s.back()};
    Candidate whole{0, 0, t.size() - 1};
    const MeasureContext mctx{t, y, s, c.noise.sigma};
    return measure_peak(o.area_seconds ? 60.0 : 1.0, mctx, whole, line, "MM");
}

} // namespace tarnwhistle::quant::peaks

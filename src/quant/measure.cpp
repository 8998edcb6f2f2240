#include <algorithm>
#include <cmath>

#include "quant/kernels.hpp"
#include "quant/numbers.hpp"

namespace tarnwhistle::quant::peaks {

double segment_value(const Segment& s, double x) {
    if (s.t1 == s.t0) return s.b0;
    return s.b0 + (x - s.t0) * (s.b1 - s.b0) / (s.t1 - s.t0);
}

namespace {

// The index in [left, right] with the largest values[i] − baseline(t[i]) (earliest on ties).
std::size_t highest_above(std::span<const double> t, std::span<const double> values,
                          const Candidate& c, const BaselineFn& baseline) {
    if (c.right < c.left) return c.apex;
    std::size_t best = c.left;
    double best_h = values[c.left] - baseline(t[c.left]);
    for (std::size_t i = c.left + 1; i <= c.right; ++i) {
        const double h = values[i] - baseline(t[i]);
        if (total_less(best_h, h)) {
            best = i;
            best_h = h;
        }
    }
    return best;
}

} // namespace

WidthResult width_at(const MeasureContext& ctx, const Candidate& c, const BaselineFn& baseline,
                     double fraction) {
    WidthResult out;
    const auto& t = ctx.t;
    const auto& s = ctx.s;
    const auto h = [&](std::size_t k) { return s[k] - baseline(t[k]); };
    out.highest = highest_above(t, s, c, baseline);
    out.height = h(out.highest);
    if (!(out.height > 0)) return out;
    const double level = fraction * out.height;
    for (std::size_t j = out.highest; j > c.left;) {
        --j;
        const double hj = h(j);
        if (hj < level) {
            const double hn = h(j + 1);
            out.left = t[j] + (t[j + 1] - t[j]) * (level - hj) / (hn - hj);
            out.left_found = true;
            break;
        }
    }
    for (std::size_t i = out.highest + 1; i <= c.right && i < t.size(); ++i) {
        const double hi = h(i);
        if (hi < level) {
            const double hp = h(i - 1);
            out.right = t[i - 1] + (t[i] - t[i - 1]) * (hp - level) / (hp - hi);
            out.right_found = true;
            break;
        }
    }
    return out;
}

double interpolate_at(std::span<const double> t, std::span<const double> values, double x) {
    const auto it = std::lower_bound(t.begin(), t.end(), x);
    const auto a = static_cast<std::size_t>(it - t.begin());
    if (a == 0) return values[0];
    if (a == t.size()) return values[t.size() - 1];
    if (t[a - 1] == t[a]) return values[a];
    return values[a - 1] + (x - t[a - 1]) * (values[a] - values[a - 1]) / (t[a] - t[a - 1]);
}

Peak measure_peak(double area_scale, const MeasureContext& ctx, const Candidate& c,
                  const Segment& segment, std::string code) {
    Peak p;
    const auto& t = ctx.t;
    const auto& y = ctx.y;
    const BaselineFn baseline = [&segment](double x) { return segment_value(segment, x); };
    const std::size_t a = highest_above(t, y, c, baseline);
    p.height = y[a] - baseline(t[a]);
    double area = 0;
    for (std::size_t i = c.left; i < c.right; ++i)
        area += (t[i + 1] - t[i]) * midpoint(y[i] - baseline(t[i]), y[i + 1] - baseline(t[i + 1]));
    p.area = area_scale * area;

    const WidthResult half = width_at(ctx, c, baseline, 0.5);
    const WidthResult tenth = width_at(ctx, c, baseline, 0.1);
    const WidthResult twentieth = width_at(ctx, c, baseline, 0.05);
    const auto width = [](const WidthResult& w) -> std::optional<double> {
        if (w.left_found && w.right_found) return w.right - w.left;
        return std::nullopt;
    };
    p.width_half_min = width(half);
    p.width_10pct_min = width(tenth);
    p.width_5pct_min = width(twentieth);

    const std::size_t b = half.highest;
    p.rt_min = t[b];
    if (b > 0 && b + 1 < t.size()) {
        const double x0 = t[b - 1], x1 = t[b], x2 = t[b + 1];
        const double h0 = ctx.s[b - 1] - baseline(x0);
        const double h1 = ctx.s[b] - baseline(x1);
        const double h2 = ctx.s[b + 1] - baseline(x2);
        if (x0 != x1 && x1 != x2 && x0 != x2) {
            // Newton form of the parabola through the three points.
            const double d01 = (h1 - h0) / (x1 - x0);
            const double d12 = (h2 - h1) / (x2 - x1);
            const double lead = (d12 - d01) / (x2 - x0);
            if (lead < 0) {
                const double vertex = (x0 + x1) / 2 - d01 / (2 * lead);
                if (std::isfinite(vertex)) p.rt_min = std::clamp(vertex, x0, x2);
            }
        }
    }
    p.start_min = t[c.left];
    p.end_min = t[c.right];
    p.width_base_min = p.end_min - p.start_min;
    p.points = static_cast<std::uint32_t>(c.right - c.left + 1);
    if (p.width_5pct_min && twentieth.left < p.rt_min)
        p.tailing_factor = *p.width_5pct_min / (2 * (p.rt_min - twentieth.left));
    if (p.width_10pct_min && tenth.left < p.rt_min)
        p.asymmetry_factor = (tenth.right - p.rt_min) / (p.rt_min - tenth.left);
    if (p.width_half_min && *p.width_half_min > 0)
        p.plates = 5.54 * std::pow(p.rt_min / *p.width_half_min, 2);
    if (ctx.sigma > 0) p.snr = p.height / ctx.sigma;
    p.baseline_start = baseline(p.start_min);
    p.baseline_end = baseline(p.end_min);
    p.baseline_code = std::move(code);
    return p;
}

} // namespace tarnwhistle::quant::peaks

#include "core/stats/accumulate_samples.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "core/saturating.hpp"

namespace tarnwhistle::core::stats {

namespace {

constexpr std::uint64_t kLow63 = 0x7FFFFFFFFFFFFFFFULL;

double bits_value(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}

double midpoint(double lo, double hi) {
    constexpr double half_max = std::numeric_limits<double>::max() / 2;
    if (std::fabs(lo) <= half_max && std::fabs(hi) <= half_max) return (lo + hi) / 2;
    return lo / 2 + hi / 2;
}

// A finite double's bin among `bins` equal parts of [0, 1) scaled by the fraction: clamped in
// floating point before the conversion, so NaN and far-off values land at the ends.
std::size_t bin_of(double fraction_times_bins, std::size_t bins) {
    const double f = std::floor(fraction_times_bins);
    const double top = static_cast<double>(bins - 1);
    if (!(f > 0.0)) return 0;
    if (f >= top) return bins - 1;
    return saturating_cast<std::size_t>(f);
}

void add_saturation(PixelStats& out, const SampleSummary& s) {
    if (!s.full_scale) return;
    const bool declared = s.declared && !s.conflict && (s.count == 0 || s.declared->level >= s.max);
    double level = *s.full_scale;
    std::uint64_t saturated = s.full_scale_count;
    if (declared) {
        level = s.declared->level;
        saturated = s.declared_count;
        out.saturation_basis = "significant_bits";
        out.saturation_source = s.declared->source;
    } else {
        out.saturation_basis = "pixel_type";
    }
    out.saturation_level = level;
    out.saturated_count = saturated;
    out.saturated_fraction =
        s.count == 0 ? 0.0 : static_cast<double>(saturated) / static_cast<double>(s.count);
}

Percentiles percentiles_of(const SampleSummary& s) {
    constexpr std::array<double, 5> ps{1, 5, 50, 95, 99};
    const std::uint64_t last = s.count - 1;
    std::array<std::uint64_t, 5> lo{};
    std::array<std::uint64_t, 5> hi{};
    std::array<double, 5> frac{};
    std::vector<std::uint64_t> ranks;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const double pos =
            ps[i] == 1 ? static_cast<double>(last) / 100 : static_cast<double>(last) * ps[i] / 100;
        lo[i] = std::min(saturating_cast<std::uint64_t>(std::floor(pos)), last);
        frac[i] = pos - static_cast<double>(lo[i]);
        hi[i] = std::min(lo[i] + 1, last);
        ranks.push_back(lo[i]);
        ranks.push_back(hi[i]);
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    std::vector<double> values(ranks.size(), 0.0);
    std::size_t next = 0;
    std::uint64_t running = 0;
    for (const auto& [key, count] : s.distribution) {
        running += count;
        while (next < ranks.size() && running > ranks[next])
            values[next++] = key_value(s, key);
        if (next == ranks.size()) break;
    }
    auto at = [&](std::uint64_t rank) {
        return values[static_cast<std::size_t>(std::lower_bound(ranks.begin(), ranks.end(), rank) -
                                               ranks.begin())];
    };
    std::array<double, 5> out{};
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const double a = at(lo[i]);
        out[i] = a + (at(hi[i]) - a) * frac[i];
    }
    return {out[0], out[1], out[2], out[3], out[4]};
}

Histogram linear_histogram(const SampleSummary& s, std::uint32_t bins) {
    Histogram h;
    double upper = s.max;
    std::size_t n = bins;
    if (s.integer) {
        upper = s.max + 1;
        const double values = s.max - s.min + 1;
        if (values < static_cast<double>(n)) n = saturating_cast<std::size_t>(values);
    }
    n = std::max<std::size_t>(n, 1);
    const double width = upper - s.min;
    const auto nd = static_cast<double>(n);
    h.edges.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i)
        h.edges.push_back(static_cast<double>(i) * width / nd + s.min);
    h.counts.assign(n, 0);
    for (const auto& [key, count] : s.distribution) {
        const double v = key_value(s, key);
        const std::size_t b = width > 0 ? bin_of((v - s.min) / width * nd, n) : 0;
        h.counts[b] += count;
    }
    return h;
}

Histogram log_histogram(const SampleSummary& s, std::uint32_t bins) {
    Histogram h;
    h.log = true;
    std::uint64_t nonpositive = 0;
    std::optional<double> lowest;
    for (const auto& [key, count] : s.distribution) {
        const double v = key_value(s, key);
        if (v <= 0) {
            nonpositive += count;
        } else if (!lowest) {
            lowest = v;
        }
    }
    h.nonpositive = nonpositive;
    if (!lowest) return h;
    const double upper = std::max(s.max, *lowest);
    const double a = std::log(*lowest);
    const double span = std::log(upper) - a;
    const std::size_t n = bins;
    const auto nd = static_cast<double>(n);
    h.edges.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i)
        h.edges.push_back(std::exp(static_cast<double>(i) * span / nd + a));
    h.counts.assign(n, 0);
    for (const auto& [key, count] : s.distribution) {
        const double v = key_value(s, key);
        if (v <= 0) continue;
        const std::size_t b = span > 0 ? bin_of((std::log(v) - a) / span * nd, n) : 0;
        h.counts[b] += count;
    }
    return h;
}

} // namespace

double key_value(const SampleSummary& summary, std::int64_t key) {
    if (summary.exact) {
        const auto bits = static_cast<std::uint64_t>(key);
        return bits_value(key < 0 ? bits ^ kLow63 : bits);
    }
    const std::uint64_t x = static_cast<std::uint64_t>(key) << kCoarseShift;
    double lo = 0;
    double hi = 0;
    if (key < 0) {
        lo = bits_value(x ^ kLow63);
        hi = bits_value(x ^ 0x7FFFF00000000000ULL);
    } else {
        lo = bits_value(x);
        hi = bits_value(x + 0xFFFFFFFFFFFULL);
    }
    const double v = midpoint(lo, hi);
    return std::clamp(v, std::min(summary.min, summary.max), std::max(summary.min, summary.max));
}

PixelStats accumulate_samples(const SampleSummary& s, std::uint32_t bins, bool log) {
    PixelStats out;
    add_saturation(out, s);
    out.count = s.count;
    out.non_finite = s.non_finite;
    out.exact = s.exact;
    out.zero_fraction =
        s.count == 0 ? 0.0 : static_cast<double>(s.zero_count) / static_cast<double>(s.count);
    if (s.count == 0) return out;
    out.min = s.min;
    out.max = s.max;
    out.mean = s.mean;
    out.std = std::sqrt(std::max(s.m2 / static_cast<double>(s.count), 0.0));
    out.percentiles = percentiles_of(s);
    if (bins > 0) out.histogram = log ? log_histogram(s, bins) : linear_histogram(s, bins);
    return out;
}

std::vector<ComponentStats> component_name(std::span<const SampleSummary> components,
                                           std::uint32_t samples_per_pixel, std::uint32_t bins,
                                           bool log) {
    static constexpr std::array<std::string_view, 4> kColours{"red", "green", "blue", "alpha"};
    const bool named = samples_per_pixel == 3 || samples_per_pixel == 4;
    std::vector<ComponentStats> out;
    out.reserve(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        ComponentStats c;
        c.sample = static_cast<std::uint32_t>(i);
        if (named && i < kColours.size()) c.name = kColours[i];
        c.stats = accumulate_samples(components[i], bins, log);
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace tarnwhistle::core::stats

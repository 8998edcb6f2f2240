#include <algorithm>
#include <cmath>

#include "quant/kernels.hpp"
#include "quant/numbers.hpp"

namespace tarnwhistle::quant::peaks {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

// The residual RMS of a least-squares line through one segment (x = 0 … L − 1).
double segment_rms(std::span<const double> y) {
    const std::size_t n = y.size();
    const double xm = (static_cast<double>(n) - 1) / 2;
    double ym = 0;
    for (double v : y)
        ym += v;
    ym /= static_cast<double>(n);
    double sxx = 0;
    double sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = static_cast<double>(i) - xm;
        sxx += dx * dx;
        sxy += dx * (y[i] - ym);
    }
    const double slope = sxx == 0 ? 0 : sxy / sxx;
    double rss = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = y[i] - (ym + slope * (static_cast<double>(i) - xm));
        rss += r * r;
    }
    return std::sqrt(rss / (static_cast<double>(n) - 2));
}

std::optional<NoiseEstimate> from_segments(std::span<const double> values, std::size_t length) {
    if (length < 3 || values.size() < 4 * length) return std::nullopt;
    std::vector<double> rms;
    for (std::size_t start = 0; start + length <= values.size(); start += length) {
        const auto segment = values.subspan(start, length);
        if (std::all_of(segment.begin(), segment.end(), [](double v) { return std::isfinite(v); }))
            rms.push_back(segment_rms(segment));
    }
    if (rms.size() <= 3) return std::nullopt;
    NoiseMethod method = NoiseMethod::SegmentRms;
    const auto zeros = static_cast<std::size_t>(std::count(rms.begin(), rms.end(), 0.0));
    if (4 * zeros > rms.size()) {
        std::erase_if(rms, [](double s) { return !(s > 0); });
        method = NoiseMethod::SegmentRmsNonzero;
        if (rms.empty()) return std::nullopt;
    }
    const double sigma = quantile_k(std::move(rms), 0.25);
    if (sigma > 0) return NoiseEstimate{method, sigma};
    return std::nullopt;
}

} // namespace

std::size_t noise_segment_length(std::size_t n) {
    const std::size_t l = n / 100;
    if (l < 17) return 16;
    return std::min<std::size_t>(l, 2000);
}

double mad_sigma(std::span<const double> values) {
    const double m = median({values.begin(), values.end()});
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values)
        deviations.push_back(std::fabs(v - m));
    return 1.482602218505602 * median(std::move(deviations)) / kSqrt2;
}

NoiseEstimate estimate_noise(std::span<const double> values, std::size_t segment_length) {
    if (auto s = from_segments(values, segment_length)) return *s;
    std::vector<double> diffs;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const double d = values[i + 1] - values[i];
        if (std::isfinite(d)) diffs.push_back(d);
    }
    if (diffs.size() < 2) return {};
    double sigma = mad_sigma(diffs);
    if (sigma > 0) return {NoiseMethod::MadFirstDifference, sigma};
    std::erase(diffs, 0.0);
    if (diffs.size() < 2) return {};
    sigma = mad_sigma(diffs);
    if (sigma > 0) return {NoiseMethod::MadFirstDifference, sigma};
    double smallest = std::fabs(diffs[0]);
    for (double d : diffs)
        smallest = std::min(smallest, std::fabs(d));
    return {NoiseMethod::MadFirstDifference, smallest / kSqrt2};
}

} // namespace tarnwhistle::quant::peaks

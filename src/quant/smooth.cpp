#include "quant/smooth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/saturating.hpp"
#include "quant/numbers.hpp"

namespace tarnwhistle::quant::smooth {

namespace {

// The weight of offset x in the fit of half-width j ≥ 1.
struct Weights {
    double d;
    double e;
    explicit Weights(std::uint64_t j) {
        const double jj = static_cast<double>(j);
        d = (2 * jj + 3) * (2 * jj + 1) * (2 * jj - 1);
        e = 3 * (3 * jj * jj + 3 * jj - 1);
    }
    double at(std::int64_t x) const {
        const double xx = static_cast<double>(x);
        return (e - 15 * xx * xx) / d;
    }
};

double fit_at(std::span<const double> signal, std::size_t l, std::uint64_t h) {
    if (h == 0) return 0 + signal[l];
    const Weights w(h);
    double sum = 0;
    const std::size_t first = l - h;
    const auto span = static_cast<std::int64_t>(h);
    for (std::int64_t k = 0; k <= 2 * span; ++k)
        sum += signal[first + static_cast<std::size_t>(k)] * w.at(k - span);
    return sum;
}

} // namespace

std::vector<double> savitzky_golay_coefficients(std::uint32_t half_width) {
    if (half_width == 0) return {1.0};
    const Weights w(half_width);
    std::vector<double> out;
    out.reserve(2 * static_cast<std::size_t>(half_width) + 1);
    for (std::int64_t x = -static_cast<std::int64_t>(half_width); x <= half_width; ++x)
        out.push_back(w.at(x));
    return out;
}

std::vector<double> savitzky_golay(std::span<const double> signal, std::uint64_t window) {
    const std::size_t n = signal.size();
    if (window < 5 || n < 3) return {signal.begin(), signal.end()};
    // A half-width beyond (n − 1) / 2 can serve no sample.
    const std::uint64_t m = std::min<std::uint64_t>(window / 2, (n - 1) / 2);
    std::vector<double> out(n);
    // The interior samples share one set of weights, built once.
    const std::vector<double> inner = savitzky_golay_coefficients(static_cast<std::uint32_t>(m));
    for (std::size_t l = 0; l < n; ++l) {
        const std::uint64_t h = std::min<std::uint64_t>({l, n - 1 - l, m});
        if (h != m || h == 0) {
            out[l] = fit_at(signal, l, h);
            continue;
        }
        double sum = 0;
        const std::size_t first = l - h;
        for (std::size_t k = 0; k < inner.size(); ++k)
            sum += signal[first + k] * inner[k];
        out[l] = sum;
    }
    return out;
}

double noise_gain(std::uint64_t window) {
    if (window < 5) return 1.0;
    // For least-squares weights the sum of their squares equals the centre weight.
    const Weights w(window / 2);
    return std::sqrt(w.at(0));
}

std::uint64_t auto_window(std::optional<std::uint64_t> user_window,
                          std::optional<double> characteristic_width) {
    if (user_window) return *user_window < 5 ? 1 : (*user_window | 1);
    if (!characteristic_width) return 1;
    const double third = std::floor(*characteristic_width / 3);
    std::uint64_t k = third < 0 ? 0 : core::saturating_cast<std::uint64_t>(third);
    if (k % 2 == 0 && k > 0) --k;
    return k >= 5 ? std::min<std::uint64_t>(k, 201) : 1;
}

std::vector<double> rolling_baseline(std::span<const double> signal, std::uint64_t window) {
    const std::size_t n = signal.size();
    if (n == 0) return {};
    const std::uint64_t w = std::clamp<std::uint64_t>(window, 3, std::max<std::uint64_t>(n, 3));
    const std::uint64_t step = std::max<std::uint64_t>(w / 8, 1);
    const std::uint64_t half = w / 2;
    std::vector<double> out(n);
    std::vector<double> finite;
    const auto knot_value = [&](std::size_t c) {
        const std::size_t lo = c > half ? c - half : 0;
        const std::size_t hi = std::min<std::uint64_t>(c + half, n - 1);
        finite.clear();
        for (std::size_t i = lo; i <= hi; ++i)
            if (std::isfinite(signal[i])) finite.push_back(signal[i]);
        if (finite.empty()) return 0.0;
        return quantile_k(std::move(finite), 0.25);
    };
    std::size_t c = 0;
    double u = knot_value(0);
    while (c < n - 1) {
        const std::size_t d = std::min<std::uint64_t>(c + step, n - 1);
        const double z = knot_value(d);
        const double span = static_cast<double>(d - c);
        for (std::size_t i = 0; i < d - c; ++i)
            out[c + i] = u + (static_cast<double>(i) / span) * (z - u);
        c = d;
        u = z;
    }
    out[n - 1] = u;
    return out;
}

} // namespace tarnwhistle::quant::smooth

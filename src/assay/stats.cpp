#include "assay/stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnwhistle::assay::stats {

namespace {

constexpr double kLnSqrtPi = 0.5723649429246995;
constexpr double kLnSqrt2Pi = 0.9189385332046727;
constexpr double kLnPi = 1.1447298858494002;
constexpr double kHalfMax = 8.988465674311579e307;

constexpr std::array<double, 9> kLanczos = {
    0.9999999999998099,   676.5203681218851,    -1259.1392167224028,
    771.3234287776531,    -176.6150291621406,   12.507343278686905,
    -0.13857109526572012, 9.984369578019572e-6, 1.5056327351493116e-7};

// F(t) of Student's t for finite t ≥ 0.
double t_cdf(double t, double df) {
    if (std::isinf(t)) return 1;
    return 1 - 0.5 * incomplete_beta_half(df / (df + t * t), df / 2);
}

double midpoint(double lo, double hi) {
    if (std::fabs(lo) > kHalfMax || std::fabs(hi) > kHalfMax) return lo / 2 + hi / 2;
    return (lo + hi) / 2;
}

} // namespace

double ln_gamma(double x) {
    if (x < 0.5) return kLnPi - std::log(std::fabs(std::sin(M_PI * x))) - ln_gamma(1 - x);
    x -= 1;
    double sum = kLanczos[0];
    for (std::size_t i = 1; i < kLanczos.size(); ++i)
        sum += kLanczos[i] / (x + static_cast<double>(i));
    const double t = x + 7.5;
    return kLnSqrt2Pi + (x + 0.5) * std::log(t) - t + std::log(sum);
}

double beta_fraction(double x, double a, double b) {
    constexpr double tiny = 1e-300;
    const auto guard = [](double v) { return std::fabs(v) < tiny ? tiny : v; };
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1;
    double d = 1 / guard(1 - qab * x / qap);
    double h = d;
    for (int m = 1; m <= 10000; ++m) {
        const double md = m, m2 = 2 * md;
        double aa = md * (b - md) * x / ((qam + m2) * (a + m2));
        d = 1 / guard(1 + aa * d);
        c = guard(1 + aa / c);
        h *= d * c;
        aa = -(a + md) * (qab + md) * x / ((a + m2) * (qap + m2));
        d = 1 / guard(1 + aa * d);
        c = guard(1 + aa / c);
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1) < 1e-15) break;
    }
    return h;
}

double incomplete_beta_half(double x, double a) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const double front = std::exp(ln_gamma(a + 0.5) - ln_gamma(a) - kLnSqrtPi + a * std::log(x) +
                                  0.5 * std::log(1 - x));
    if (x < (a + 1) / (a + 2.5)) return front * beta_fraction(x, a, 0.5) / a;
    return 1 - 2 * front * beta_fraction(1 - x, 0.5, a);
}

std::optional<double> t_quantile(double p, double df) {
    if (!(df > 0) || !std::isfinite(df) || !(p > 0 && p < 1)) return std::nullopt;
    if (std::fabs(p - 0.5) < 1e-300) return 0.0;
    const double q = std::max(p, 1 - p);
    double hi = 1;
    while (t_cdf(hi, df) < q) {
        hi *= 2;
        if (hi > 1e300) return std::nullopt;
    }
    double lo = 0;
    for (int i = 0; i < 200 && hi - lo > std::max(hi, 1e-300) * 1e-14; ++i) {
        const double mid = midpoint(lo, hi);
        if (t_cdf(mid, df) < q)
            lo = mid;
        else
            hi = mid;
    }
    const double t = midpoint(lo, hi);
    return p < 0.5 ? -t : t;
}

std::optional<double> median(std::span<const double> values) {
    if (values.empty()) return std::nullopt;
    std::vector<double> sorted(values.begin(), values.end());
    // The IEEE total order: −0 before +0, NaN at the end its sign bit names.
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) {
        const auto key = [](double v) {
            std::int64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
        };
        return key(a) < key(b);
    });
    const std::size_t n = sorted.size();
    if (n % 2 == 1) return sorted[n / 2];
    const double a = sorted[n / 2 - 1], b = sorted[n / 2];
    if (std::fabs(a) <= kHalfMax && std::fabs(b) <= kHalfMax) return (a + b) * 0.5;
    return a * 0.5 + b * 0.5;
}

Summary summarize(std::span<const double> values) {
    Summary s;
    const std::size_t n = values.size();
    if (n == 0) return s;
    double sum = 0;
    for (double v : values)
        sum += v;
    const double mean = sum / static_cast<double>(n);
    s.mean = mean;
    if (n < 2) return s;
    double ss = 0;
    for (double v : values)
        ss += (v - mean) * (v - mean);
    s.sd = std::sqrt(ss / static_cast<double>(n - 1));
    if (mean != 0) s.cv_percent = *s.sd * 100 / std::fabs(mean);
    return s;
}

} // namespace tarnwhistle::assay::stats

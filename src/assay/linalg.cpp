#include "assay/linalg.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwhistle::assay::linalg {

std::optional<std::vector<double>> solve(std::vector<double> a, std::vector<double> b) {
    const std::size_t n = b.size();
    if (a.size() != n * n) return std::nullopt;
    double largest = 0;
    for (double v : a)
        largest = std::max(largest, std::fabs(v));
    const double tolerance = n == 0 ? 1e-315 : 1e-15 * std::max(largest, 1e-300);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot_row = k;
        double pivot = std::fabs(a[k * n + k]);
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i * n + k]) > pivot) {
                pivot = std::fabs(a[i * n + k]);
                pivot_row = i;
            }
        // The negated test also refuses a NaN pivot.
        if (!(pivot > tolerance)) return std::nullopt;
        if (pivot_row != k) {
            for (std::size_t j = 0; j < n; ++j)
                std::swap(a[k * n + j], a[pivot_row * n + j]);
            std::swap(b[k], b[pivot_row]);
        }
        for (std::size_t i = k + 1; i < n; ++i) {
            const double factor = a[i * n + k] / a[k * n + k];
            if (factor == 0) continue;
            for (std::size_t j = k; j < n; ++j)
                a[i * n + j] -= factor * a[k * n + j];
            b[i] -= factor * b[k];
        }
    }
    std::vector<double> x(n);
    for (std::size_t k = n; k-- > 0;) {
        double sum = b[k];
        for (std::size_t j = k + 1; j < n; ++j)
            sum -= a[k * n + j] * x[j];
        x[k] = sum / a[k * n + k];
        if (!std::isfinite(x[k])) return std::nullopt;
    }
    return x;
}

std::optional<std::vector<double>> invert(const std::vector<double>& a, std::size_t n) {
    if (a.size() != n * n) return std::nullopt;
    std::vector<double> inverse(n * n);
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<double> unit(n, 0.0);
        unit[j] = 1;
        auto column = solve(a, std::move(unit));
        if (!column) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i)
            inverse[i * n + j] = (*column)[i];
    }
    return inverse;
}

} // namespace tarnwhistle::assay::linalg

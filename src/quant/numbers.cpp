#include "quant/numbers.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/number_text.hpp"
#include "core/saturating.hpp"

namespace tarnwhistle::quant {

std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    // Negative values order backwards: flip every bit but the sign.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

double median(std::vector<double> values) {
    const std::size_t n = values.size();
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), mid, values.end(), total_less);
    const double upper = *mid;
    if (n % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), mid, total_less);
    return midpoint(lower, upper);
}

double quantile_k(std::vector<double> values, double q) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const std::uint64_t k = std::min<std::uint64_t>(
        round_count(static_cast<double>(values.size() - 1) * q), values.size() - 1);
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(k);
    std::nth_element(values.begin(), at, values.end(), total_less);
    return *at;
}

std::uint64_t round_count(double x) {
    if (!(x > 0)) return 0;
    return core::saturating_cast<std::uint64_t>(std::round(x));
}

std::string short_number(double x) {
    return core::plain_decimal(x);
}

double trapezoid(std::span<const double> t, std::span<const double> y) {
    double sum = 0;
    const std::size_t n = std::min(t.size(), y.size());
    for (std::size_t i = 0; i + 1 < n; ++i)
        sum += (t[i + 1] - t[i]) * midpoint(y[i], y[i + 1]);
    return sum;
}

} // namespace tarnwhistle::quant

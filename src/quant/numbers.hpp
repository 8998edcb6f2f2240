#pragma once
// The number rules every quantitation step shares: the total order of doubles, overflow-safe
// midpoints, medians and quantiles, rounding to sample counts and the texts of numbers.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwhistle::quant {

// Half the largest finite double: beyond it a + b may overflow.
inline constexpr double kHalfMax = 8.988465674311579e307;

// The IEEE total order: −NaN < −∞ < … < −0 < +0 < … < +∞ < +NaN.
std::int64_t total_order_key(double x);
inline bool total_less(double a, double b) {
    return total_order_key(a) < total_order_key(b);
}

// (a + b) × 0.5, or a × 0.5 + b × 0.5 when a magnitude exceeds half the largest double.
inline double midpoint(double a, double b) {
    if (std::fabs(a) <= kHalfMax && std::fabs(b) <= kHalfMax) return (a + b) * 0.5;
    return a * 0.5 + b * 0.5;
}

// The median in total order (mean of the two middle values for an even count); NaN when empty.
double median(std::vector<double> values);

// The k-th smallest value (0-based) in total order, k = (count − 1) × q rounded half away from
// zero; NaN when empty.
double quantile_k(std::vector<double> values, double q);

// A float as a sample count: rounded half away from zero, negative and NaN give 0, saturating.
std::uint64_t round_count(double x);

// The shortest decimal that reads back to the same value, without exponent or trailing ".0".
std::string short_number(double x);

// The trapezoid sum of y over t, with overflow-safe midpoints, from 0.
double trapezoid(std::span<const double> t, std::span<const double> y);

} // namespace tarnwhistle::quant

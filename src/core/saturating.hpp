#pragma once
// Float-to-integer conversion that saturates: NaN gives 0, values beyond the target's range clamp
// to its limits. A plain cast of such a double is undefined behaviour.

#include <cmath>
#include <concepts>
#include <limits>

namespace tarnwhistle::core {

template <std::integral I>
constexpr I saturating_cast(double v) {
    if (std::isnan(v)) return 0;
    // The limits as doubles: min is a power of two (exact); max + 1 is a power of two (exact), so
    // v >= max + 1 is the exact out-of-range test.
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi_plus_one =
        static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi_plus_one) return std::numeric_limits<I>::max();
    return static_cast<I>(v); // truncates toward zero, in range
}

} // namespace tarnwhistle::core

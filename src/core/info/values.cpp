#include "core/info/values.hpp"

#include <cmath>

namespace tarnwhistle::core::info {
namespace {

std::optional<double> positive(std::optional<double> v) {
    if (v && std::isfinite(*v) && *v > 0) return v;
    return std::nullopt;
}

} // namespace

JsonValue json_number(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

PhysicalSize physical_size_um(std::optional<double> x, std::optional<double> y,
                              std::optional<double> z) {
    return PhysicalSize{positive(x), positive(y), positive(z), "\u00B5m"};
}

} // namespace tarnwhistle::core::info

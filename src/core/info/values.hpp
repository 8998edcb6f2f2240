#pragma once
// Small value builders of the info records.

#include <optional>

#include "core/extra_map.hpp"
#include "core/info.hpp"

namespace tarnwhistle::core::info {

// The number as a JSON float when finite, JSON null for NaN and the infinities.
JsonValue json_number(double value);

// A physical size in micrometres keeping each of x, y, z only when present, finite and above 0.
PhysicalSize physical_size_um(std::optional<double> x, std::optional<double> y,
                              std::optional<double> z);

} // namespace tarnwhistle::core::info

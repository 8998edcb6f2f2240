#pragma once
// The curve models and fit weightings that an assay request names.

#include <cstdint>

namespace tarnwhistle::assay::fit {

enum class Model : std::uint8_t { Linear, FourPl, FivePl };

enum class Weighting : std::uint8_t { None, InverseY, InverseY2, InverseX, InverseX2 };

} // namespace tarnwhistle::assay::fit

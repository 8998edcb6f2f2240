#pragma once
// Physical quantities with their UCUM codes, made from a reader's number and unit spelling.

#include <string_view>

#include "core/experiment_record.hpp"

namespace tarnwhistle::core::units {

// The JSON number of a quantity: null when not finite, a signed integer when whole with magnitude
// below 1e15 (-0.0 gives 0), else the float.
JsonValue quantity_number(double value);

// The quantity of `value` in the unit `unit`. The value is null when not finite, an integer when
// whole with magnitude below 1e15 (-0.0 gives 0), else the float. The unit is kept as given; the
// UCUM code comes from a fixed table of spellings compared byte for byte (so "um", a Greek-mu
// "μm" or "micrometer" get none).
Quantity quantity(std::string_view unit, double value);

} // namespace tarnwhistle::core::units

#pragma once
// Physical quantities with their UCUM codes, made from a reader's number and unit spelling.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwhistle::core::units {

// A quantity's number as JSON holds it: null, an integer or a float.
using QuantityValue = std::variant<std::monostate, std::int64_t, double>;

// A number with its unit, in the field order of the experiment model's quantities.
struct Quantity {
    QuantityValue value;
    std::optional<std::string> unit; // as the reader wrote it
    std::optional<std::string> ucum; // the UCUM code of the unit, when the spelling is known
    bool operator==(const Quantity&) const = default;
};

// The quantity of `value` in the unit `unit`. The value is null when not finite, an integer when
// whole with magnitude below 1e15 (-0.0 gives 0), else the float. The unit is kept as given; the
// UCUM code comes from a fixed table of spellings compared byte for byte (so "um", a Greek-mu
// "μm" or "micrometer" get none).
Quantity quantity(std::string_view unit, double value);

} // namespace tarnwhistle::core::units

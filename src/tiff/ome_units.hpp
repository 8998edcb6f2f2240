#pragma once
// Unit factors of OME-XML quantities: lengths to micrometres, times to seconds. The unit texts are
// the complete sets OME writers use; anything else is not a known unit.

#include <optional>
#include <string_view>

namespace tarnwhistle::tiff {

// Micrometres per unit; no unit text means micrometres. The text is trimmed, then compared
// exactly (letter case matters).
std::optional<double> length_unit_scale(std::optional<std::string_view> unit);

// Seconds per unit; no unit text means seconds. Trimmed, then compared exactly.
std::optional<double> time_unit_scale(std::optional<std::string_view> unit);

} // namespace tarnwhistle::tiff

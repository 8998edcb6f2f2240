#pragma once
// Length-unit texts of TIFF flavour metadata (calibration units and the like) as factors to
// micrometres. Looser than the OME unit table: letter case does not matter, but only the
// spellings instruments write are known.

#include <optional>
#include <string_view>

namespace tarnwhistle::tiff::flavors {

// Micrometres per unit of the trimmed text, ASCII letters compared without case; none for an
// unknown or empty text.
std::optional<double> parse_length_unit(std::string_view text);

} // namespace tarnwhistle::tiff::flavors

#pragma once
// Two small questions the FCS reader asks of a parsed data set: the byte width of one fixed-width
// event record, and the BD spectral unmixing marker.

#include <cstdint>
#include <optional>
#include <string>

#include "fcs/file.hpp"

namespace tarnwhistle::fcs {

namespace dataset {
// Bytes per event of a fixed-width list-mode layout; none when a width is unknown or not whole
// bytes, or the sum overflows.
std::optional<std::uint64_t> event_width(const file::FcsDataSet& data_set);
} // namespace dataset

namespace vendor {
// The value of `BDSPECTRAL UNMIXED` (primary TEXT, then supplemental), whatever it says.
std::optional<std::string> bd_spectral_unmixed(const file::FcsDataSet& data_set);
} // namespace vendor

} // namespace tarnwhistle::fcs

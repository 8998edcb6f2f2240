#pragma once
// The MetaMorph STK record that the STK reader fills from a file's UIC tags, and two decisions
// the MetaMorph readers share: the axis its planes run along and its node in the vendor tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::tiff {

struct StkMetadata {
    std::uint32_t plane_count = 0;
    bool calibrated = false;
    std::optional<std::string> calibration_units{};
    std::optional<double> x_calibration{};
    std::optional<double> y_calibration{};
    std::optional<std::string> name{};
    std::vector<double> wavelengths{}; // nm, one per plane
    std::optional<double> exposure_ms{};
    std::optional<std::string> plane_text{};
    std::vector<double> z_distances{}; // UIC2 numerator / denominator (0 for a zero denominator)
    // (Julian day, milliseconds of the day), one per plane.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> creation_times{};
    std::vector<double> stage_x_um{};
    std::vector<double> stage_y_um{};
    std::vector<double> stage_z_um{};
};

} // namespace tarnwhistle::tiff

namespace tarnwhistle::tiff::metamorph {

// "Z" or "T": a stack is a time series only when it has no usable z distances and every two
// consecutive planes were created at different times.
std::string_view stk_plane_axis(const StkMetadata& stk);

// The vendor-tree node of the record, keys in a fixed order, non-finite numbers as null.
core::json::Object stk_vendor_map(const StkMetadata& stk);

} // namespace tarnwhistle::tiff::metamorph

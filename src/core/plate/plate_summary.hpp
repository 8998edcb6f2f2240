#pragma once
// The plate view derived from an image set's well names, and the well-name rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/extra_map.hpp"
#include "core/info.hpp"
#include "core/plate_summary.hpp"

namespace tarnwhistle::core::plate {

// The plate of images whose extra holds "row" and "column"; none when the list is empty or any
// image lacks a readable well. Wells are named with two-digit columns (A01); the plate takes the
// smallest standard format that holds every well.
std::optional<PlateSummary> build_plate_summary(const std::vector<ImageInfo>& images);

// "A1", "b03", "AB-12" → zero-based (row, column); one or two letters, optional separators
// ("-", "/", " ", "_"), then a positive decimal within 32 bits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_well_name(std::string_view text);

// 0 → A, 25 → Z, 26 → AA, 701 → ZZ, 702 → AAA.
std::string row_letters(std::uint32_t row);

// A string value unchanged or a number in its JSON form; none for anything else.
std::optional<std::string> extra_text(const ExtraMap& extra, std::string_view key);

} // namespace tarnwhistle::core::plate

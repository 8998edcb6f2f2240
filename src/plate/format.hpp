#pragma once
// The `plate` format: the last entry of the registry, which recognises plate-reader exports and
// documents and opens them as plate data sets.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/assurance_builder.hpp"
#include "core/format.hpp"

namespace tarnwhistle::plate {

// The format object; `assurance` is the assurance routine its data sets run (none: no
// assurance).
core::FormatPtr plate_format(core::AssuranceBuilder assurance = {});

// What kind of plate file the head and name show, if any.
std::optional<core::FormatMatch> detect_plate(std::span<const std::uint8_t> head,
                                              std::string_view name);

} // namespace tarnwhistle::plate

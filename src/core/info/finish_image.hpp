#pragma once
// The completion every image record passes through before a reader's info operation returns it:
// plane count, emission band from a range, acquisition-mode labels, physical sizes without
// floating-point noise, tidy objective and instrument texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/info.hpp"

namespace tarnwhistle::core::info {

// An image with the defaults of a single plane: sizes z, c, t and samples per pixel 1, order
// "XYCZT", physical size in "µm" without values, one pyramid level, plane count 1.
ImageInfo new_image(std::uint32_t index, std::uint32_t size_x, std::uint32_t size_y,
                    PixelType pixel_type);

// Completes the record; calling it again on its result changes nothing. Never removes a record,
// channel or list entry.
ImageInfo finish_image(ImageInfo image);

// Absent stays absent; a text is trimmed of white space, and becomes absent when nothing is left.
std::optional<std::string> tidy_text(std::optional<std::string> text);

// The value with 15 significant digits (0.30000000000000004 → 0.3); zero, NaN and infinities
// unchanged.
double round_15_digits(double value);

} // namespace tarnwhistle::core::info

#pragma once
// IEEE half-precision samples widened to single precision, exactly.

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwhistle::core::pixels {

// Every 2-byte little-endian half becomes a 4-byte little-endian single; a trailing odd byte is
// ignored. NaNs stay quiet NaNs carrying their payload, subnormals become normal singles.
std::vector<std::uint8_t> half_to_f32(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::core::pixels

#pragma once
// The record of one pyramid level with its downsample factors.

#include <cstdint>
#include <vector>

#include "core/info.hpp"

namespace tarnwhistle::core::info {

// A level of size_x × size_y whose full-resolution size is full_size_x × full_size_y. Each
// downsample factor is the nearest power of two when the level lies within one pixel of that
// reduction, else full ÷ size rounded to 6 decimals; 1.0 for a level size of 0. Tile sizes and
// size_z are left absent.
ResolutionLevel resolution_level(std::uint32_t level, std::uint32_t size_x, std::uint32_t size_y,
                                 std::uint32_t full_size_x, std::uint32_t full_size_y);

// The image's resolution levels, or one level 0 of its full size when the reader lists none.
std::vector<ResolutionLevel> resolution_levels(const ImageInfo& image);

} // namespace tarnwhistle::core::info

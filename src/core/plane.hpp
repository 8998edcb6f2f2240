#pragma once
// Addressing and holding one image plane: its (c, z, t) index, a pixel region, and a decoded
// plane.

#include <cstdint>
#include <string>

#include "core/bytes.hpp"
#include "core/pixel_type.hpp"

namespace tarnwhistle::core {

// The address of a plane within an image, 0-based.
struct PlaneIndex {
    std::uint32_t c = 0;
    std::uint32_t z = 0;
    std::uint32_t t = 0;
};

// A pixel rectangle in the coordinates of the pyramid level read; empty when width or height is 0.
struct Region {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// "x,y,width,height", e.g. 10,20,64,32.
std::string region_text(const Region& region);

// One decoded plane: rows packed, pixel size = max(samples_per_pixel, 1) × sample size.
struct Plane {
    Bytes data{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples_per_pixel = 1;
    PixelType pixel_type = PixelType::Uint8;
};

} // namespace tarnwhistle::core

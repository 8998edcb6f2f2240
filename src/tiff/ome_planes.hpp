#pragma once
// Plane geometry of an OME image: the plane limits, the axis order of DimensionOrder and the OME
// plane number of a (c, z, t) position.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "tiff/ome_document.hpp"

namespace tarnwhistle::tiff::ome {

// Planes one image may have (2^23).
inline constexpr std::uint64_t max_image_planes = std::uint64_t{1} << 23;
// Planes all the OME images of one data set may have together: a single companion document can
// list many images, each within the per-image limit.
inline constexpr std::uint64_t max_dataset_planes = std::uint64_t{1} << 24;
// Channel records one image may have: each is a few hundred bytes, so a declared SizeC near the
// plane limit would otherwise cost gigabytes for a document of a few lines.
inline constexpr std::uint64_t max_image_channels = std::uint64_t{1} << 16;

// Fails with "an image with {n} planes" above `max_image_planes`.
[[nodiscard]] core::Result<void> check_plane_count(std::uint64_t planes);
// Fails with "OME images with {n} planes in total" above `max_dataset_planes`.
[[nodiscard]] core::Result<void> check_total_plane_count(std::uint64_t planes);
// Fails with "an image with {n} channels" above `max_image_channels`.
[[nodiscard]] core::Result<void> check_channel_count(std::uint64_t channels);

// The letters C, Z and T in the order DimensionOrder names them, fastest first; anything but
// exactly three such letters gives Z, C, T.
std::array<char, 3> dimension_axes(std::string_view dimension_order);

// SizeC divided by the first channel's samples per pixel when that is at least 2 and divides
// SizeC; SizeC otherwise. The number of OME planes along C.
std::uint32_t plane_channels(const OmePixels& pixels);

// Sizes and axis order by which an image's OME planes are numbered.
struct OmePlaneGeometry {
    std::array<char, 3> axes{'Z', 'C', 'T'};
    std::uint32_t size_c = 1; // plane channels
    std::uint32_t size_z = 1;
    std::uint32_t size_t = 1;

    static OmePlaneGeometry of(const OmePixels& pixels);
    // size_c × size_z × size_t in 64 bits (cannot overflow).
    std::uint64_t plane_count() const;
    // a₁ + n₁ × (a₂ + n₂ × a₃) over the axes in order; saturates at the largest u64.
    std::uint64_t plane_number(std::uint64_t c, std::uint64_t z, std::uint64_t t) const;
};

} // namespace tarnwhistle::tiff::ome

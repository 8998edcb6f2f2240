#include "core/region_check.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::core::region {

Result<void> check_region_nonempty(const Region& region, std::uint32_t plane_width,
                                   std::uint32_t plane_height, std::string_view what) {
    if (region.width == 0 || region.height == 0) {
        return fail(error::usage_error(fmt::format(
            "region {} is empty; width and height must be at least 1", region_text(region))));
    }
    // Sums in 64 bits so a region near the top of the 32-bit range cannot wrap inside the plane.
    const std::uint64_t right = std::uint64_t{region.x} + region.width;
    const std::uint64_t bottom = std::uint64_t{region.y} + region.height;
    if (right > plane_width || bottom > plane_height) {
        return fail(error::usage_error(fmt::format(
            "region {} extends past {}, which is {} x {} pixels; regions are in the pixel "
            "coordinates of the level read (`info` → images[].resolution_levels lists each "
            "level's size)",
            region_text(region), what, plane_width, plane_height)));
    }
    return {};
}

Result<Plane> check_region(Plane plane, const Region& region, std::string_view what) {
    TW_CHECK(check_region_nonempty(region, plane.width, plane.height, what));
    if (region.x == 0 && region.y == 0 && region.width == plane.width &&
        region.height == plane.height) {
        return plane;
    }
    const std::uint64_t pixel = std::uint64_t{std::max<std::uint32_t>(plane.samples_per_pixel, 1)} *
                                pixel_type_size(plane.pixel_type);
    const std::uint64_t stride = std::uint64_t{plane.width} * pixel; // < 2^32 * 2^36
    const std::uint64_t expected =
        checked_mul<std::uint64_t>(stride, plane.height).value_or(UINT64_MAX);
    if (plane.data.size() < expected) {
        return fail(error::other_error(
            fmt::format("plane holds {} bytes, expected {}", plane.data.size(), expected)));
    }
    // The region lies inside the plane, so its bytes are fewer than the plane's.
    const std::uint64_t row_bytes = std::uint64_t{region.width} * pixel;
    const std::uint64_t total = row_bytes * region.height;
    auto out = Bytes::zeroed(static_cast<std::size_t>(total));
    if (!out) {
        return fail(error::other_error(fmt::format(
            "could not allocate {} bytes for region {} of {}", total, region_text(region), what)));
    }
    const std::uint8_t* src = plane.data.data();
    std::uint8_t* dst = out->data();
    for (std::uint32_t i = 0; i < region.height; ++i) {
        const std::uint64_t from = (std::uint64_t{region.y} + i) * stride + region.x * pixel;
        std::memcpy(dst + i * row_bytes, src + from, static_cast<std::size_t>(row_bytes));
    }
    Plane cut;
    cut.data = std::move(*out);
    cut.width = region.width;
    cut.height = region.height;
    cut.samples_per_pixel = plane.samples_per_pixel;
    cut.pixel_type = plane.pixel_type;
    return cut;
}

} // namespace tarnwhistle::core::region

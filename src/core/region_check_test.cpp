#include "core/region_check.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core {
namespace {

using error::display_error;

Plane numbered_plane(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
    auto data = Bytes::zeroed(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        (*data)[i] = static_cast<std::uint8_t>(i);
    return Plane{std::move(*data), width, height, 1, PixelType::Uint16};
}

TEST(RegionCheck, WholePlaneKeepsTheSameBuffer) {
    Plane plane = numbered_plane(4, 4, 32);
    const std::uint8_t* before = plane.data.data();
    auto cut = region::check_region(std::move(plane), Region{0, 0, 4, 4}, "image 0 level 0");
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->data.data(), before);
}

TEST(RegionCheck, RefusalsNameTheRegionAndThePlane) {
    struct Case {
        Region region;
        const char* message;
    };
    const Case cases[] = {
        // Empty wins over lying outside.
        {{9, 9, 0, 2}, "usage error: region 9,9,0,2 is empty; width and height must be at least 1"},
        {{0, 0, 4, 5},
         "usage error: region 0,0,4,5 extends past image 2 level 1, which is 4 x 4 pixels; regions "
         "are in the pixel coordinates of the level read (`info` → images[].resolution_levels "
         "lists each level's size)"},
        // x + width beyond 32 bits must not wrap into the plane.
        {{4294967295u, 0, 2, 1},
         "usage error: region 4294967295,0,2,1 extends past image 2 level 1, which is 4 x 4 "
         "pixels; regions are in the pixel coordinates of the level read (`info` → "
         "images[].resolution_levels lists each level's size)"},
    };
    for (const auto& c : cases) {
        auto cut = region::check_region(numbered_plane(4, 4, 32), c.region, "image 2 level 1");
        ASSERT_FALSE(cut.has_value());
        EXPECT_EQ(display_error(cut.error()), c.message);
    }
}

TEST(RegionCheck, ShortPlaneDataIsRefusedNotOverread) {
    auto cut = region::check_region(numbered_plane(4, 4, 20), Region{1, 1, 2, 2}, "image 0");
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(display_error(cut.error()), "plane holds 20 bytes, expected 32");
}

} // namespace
} // namespace tarnwhistle::core

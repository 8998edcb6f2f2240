#include "core/region_check.hpp"

#include <utility>
#include <vector>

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

TEST(RegionCheck, CutCopiesTheRowsOfTheRegion) {
    auto cut = region::check_region(numbered_plane(4, 4, 32), Region{1, 1, 2, 2}, "image 0");
    ASSERT_TRUE(cut.has_value());
    const std::vector<std::uint8_t> expected{10, 11, 12, 13, 18, 19, 20, 21};
    EXPECT_EQ(std::vector<std::uint8_t>(cut->data.span().begin(), cut->data.span().end()),
              expected);
    EXPECT_EQ(cut->width, 2u);
    EXPECT_EQ(cut->height, 2u);
    EXPECT_EQ(cut->pixel_type, PixelType::Uint16);
}

// A 4 × 3 tile of one-byte pixels holding 1..12, placed at (x, y).
struct TestTile {
    TestTile() {
        for (std::uint8_t i = 1; i <= 12; ++i)
            bytes.push_back(i);
    }
    std::vector<std::uint8_t> bytes;
    region::TileView at(std::int64_t x, std::int64_t y) const {
        return region::TileView{bytes, 4, x, y, 4, 3};
    }
};

TEST(TileCopy, CopiesTheOverlapAndCountsItsPixels) {
    const TestTile tile;
    const Region region{2, 1, 4, 4};
    std::vector<std::uint8_t> dest(16, 0xEE);
    // The tile covers x 0-3, y 0-2: the overlap is x 2-3, y 1-2.
    auto copied = region::copy_tile_overlap(dest, region, tile.at(0, 0), 1);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, 4u);
    const std::vector<std::uint8_t> expected{7,    8,    0xEE, 0xEE, 11,   12,   0xEE, 0xEE,
                                             0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(dest, expected);

    // Tiles beside the region, or at the far end of the signed range, copy nothing.
    for (const auto& [x, y] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {6, 1}, {-4, 1}, {2, 5}, {INT64_MAX - 1, 1}, {INT64_MIN, INT64_MIN}}) {
        auto none = region::copy_tile_overlap(dest, region, tile.at(x, y), 1);
        ASSERT_TRUE(none.has_value());
        EXPECT_EQ(*none, 0u);
    }
    EXPECT_EQ(dest, expected);
}

TEST(TileCopy, UncoveredPixelsAreReportedNotReturnedAsZeros) {
    const TestTile tile;
    const Region region{0, 0, 8, 3};
    std::vector<std::uint8_t> dest(24, 0);
    std::uint64_t covered = 0;
    for (std::int64_t x : {0, 4}) {
        auto copied = region::copy_tile_overlap(dest, region, tile.at(x, 0), 1);
        ASSERT_TRUE(copied.has_value());
        covered += *copied;
    }
    EXPECT_TRUE(
        region::check_tile_coverage("tiff", covered, region, "image 0 level 0").has_value());

    // Only the left tile arrived: half the region lies in no tile.
    auto gap = region::check_tile_coverage("tiff", 12, region, "image 0 level 0");
    ASSERT_FALSE(gap.has_value());
    EXPECT_EQ(display_error(gap.error()),
              "tiff: corrupt file: 12 of 24 pixels of region 0,0,8,3 of image 0 level 0 lie in no "
              "tile of the file");
}

TEST(TileCopy, RowsThatDoNotFitAreErrors) {
    TestTile short_tile;
    short_tile.bytes.resize(10); // its last row would need bytes 8-11
    std::vector<std::uint8_t> dest(16, 0);
    auto bad_tile = region::copy_tile_overlap(dest, Region{0, 0, 4, 4}, short_tile.at(0, 0), 1);
    ASSERT_FALSE(bad_tile.has_value());
    EXPECT_EQ(display_error(bad_tile.error()),
              "tile at 0,0 of 4 x 3 pixels holds 10 bytes, too few for its row 2");

    const TestTile tile;
    std::vector<std::uint8_t> small(5, 0);
    auto bad_dest = region::copy_tile_overlap(small, Region{0, 0, 4, 4}, tile.at(0, 0), 1);
    ASSERT_FALSE(bad_dest.has_value());
    EXPECT_EQ(display_error(bad_dest.error()),
              "region 0,0,4,4 buffer holds 5 bytes, too few for its row 1");

    // A stride near 2^64 must not wrap the source offset back into the tile.
    region::TileView wrapping = tile.at(0, 0);
    wrapping.stride = UINT64_MAX / 2 + 1;
    auto wrapped = region::copy_tile_overlap(dest, Region{0, 0, 4, 4}, wrapping, 1);
    EXPECT_FALSE(wrapped.has_value());
}

} // namespace
} // namespace tarnwhistle::core

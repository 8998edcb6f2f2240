#include "core/info/resolution_level.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::info {
namespace {

TEST(ResolutionLevel, PowersOfTwoWithinAPixelElseSixDecimals) {
    struct Case {
        std::uint32_t size, full;
        double factor;
    };
    const Case cases[] = {{500, 1000, 2.0}, {500, 1001, 2.0},
                          {375, 751, 2.0},  {300, 1000, 3.333333},
                          {640, 640, 1.0},  {0, 640, 1.0},
                          {2, 0, 0.0},      {1, 0, 1.0},
                          {1000, 10, 0.01}, {1, 4294967295u, 4294967296.0}};
    for (const Case& c : cases) {
        const ResolutionLevel l = resolution_level(1, c.size, c.size, c.full, c.full);
        EXPECT_DOUBLE_EQ(l.downsample_x, c.factor) << c.size << " of " << c.full;
        EXPECT_EQ(l.size_x, c.size);
    }
    const ResolutionLevel l = resolution_level(3, 500, 375, 1000, 750);
    EXPECT_EQ(l.level, 3u);
    EXPECT_EQ(l.downsample_y, 2.0);
    EXPECT_FALSE(l.tile_width || l.tile_height || l.size_z);
}

} // namespace
} // namespace tarnwhistle::core::info

#include "core/stats/plate_grid.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/pixels/half_float.hpp"
#include "core/text/find_bytes.hpp"

namespace tarnwhistle::core {
namespace {

TEST(PlaneHelpers, PlateLayoutsAndWellNames) {
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(stats::tile_grid(8, 12), P(8, 12));
    EXPECT_EQ(stats::tile_grid(9, 12), P(16, 24));
    EXPECT_EQ(stats::tile_grid(2, 4), P(3, 4));
    EXPECT_EQ(stats::tile_grid(33, 10), P(33, 10));
    EXPECT_EQ(stats::well_name(0, 0), "A1");
    EXPECT_EQ(stats::well_name(26, 11), "AA12");
    EXPECT_EQ(stats::well_name(1, UINT32_MAX), "B4294967295");
}

TEST(PlaneHelpers, HalfFloatsWidenExactly) {
    const std::uint8_t halves[] = {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x7C, 0x01, 0x00,
                                   0x00, 0x7E, 0x00, 0x80, 0xFF, 0x03, 0xAB};
    const auto out = pixels::half_to_f32(halves);
    ASSERT_EQ(out.size(), 28u);
    auto at = [&](std::size_t i) {
        float f;
        std::memcpy(&f, out.data() + 4 * i, 4);
        return f;
    };
    EXPECT_EQ(at(0), 1.0f);
    EXPECT_EQ(at(1), -2.0f);
    EXPECT_EQ(at(2), INFINITY);
    EXPECT_EQ(at(3), std::ldexp(1.0f, -24));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(at(4)), 0x7FC00000u | (0x200u << 13));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(at(5)), 0x80000000u);
    EXPECT_EQ(at(6), 1023 * std::ldexp(1.0f, -24)); // the largest subnormal
}

TEST(PlaneHelpers, FindBytes) {
    const std::uint8_t hay[] = {'a', 'b', 'c', 'a', 'b', 'c'};
    const std::uint8_t ca[] = {'c', 'a'};
    const std::uint8_t longer[] = {'a', 'b', 'c', 'a', 'b', 'c', 'd'};
    EXPECT_EQ(text::find_bytes(hay, ca), 2u);
    EXPECT_EQ(text::find_bytes(hay, {}), std::nullopt);
    EXPECT_EQ(text::find_bytes(hay, longer), std::nullopt);
}

} // namespace
} // namespace tarnwhistle::core

// The canvas primitives, the font and the PNG written from it (read back with zlib).

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include "preview/canvas.hpp"

namespace tarnwhistle::preview::canvas {
namespace {

constexpr Colour kRed{255, 0, 0};

bool is_set(const Canvas& c, std::int64_t x, std::int64_t y) {
    const std::size_t at =
        (static_cast<std::size_t>(y) * c.width() + static_cast<std::size_t>(x)) * 3;
    return c.pixels()[at] != 255 || c.pixels()[at + 1] != 255 || c.pixels()[at + 2] != 255;
}

std::size_t count_set(const Canvas& c) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < c.height(); ++y)
        for (std::uint32_t x = 0; x < c.width(); ++x)
            n += is_set(c, x, y);
    return n;
}

TEST(Canvas, PrimitivesSkipWhatFallsOff) {
    Canvas dot(960, 600);
    dot.line(5, 5, 5, 5, kRed);
    EXPECT_EQ(count_set(dot), 1u);
    EXPECT_TRUE(is_set(dot, 5, 5));

    Canvas cut(960, 600);
    cut.line(-10, 3, 10, 3, kRed);
    EXPECT_EQ(count_set(cut), 11u);
    EXPECT_TRUE(is_set(cut, 0, 3) && is_set(cut, 10, 3));

    Canvas corner(960, 600);
    corner.fill_rect(957, 597, 7, 7, kRed);
    EXPECT_EQ(count_set(corner), 9u);
    EXPECT_TRUE(is_set(corner, 959, 599));

    Canvas steep(20, 20);
    steep.line(2, 1, 5, 12, kRed); // every row of a steep line has a pixel
    EXPECT_EQ(count_set(steep), 12u);
}

TEST(Canvas, TextDrawsCapitalsInCellsOfFourTimesTheScale) {
    Canvas lower(40, 20), upper(40, 20);
    lower.draw_text(1, 1, 2, kRed, "ab");
    upper.draw_text(1, 1, 2, kRed, "AB");
    EXPECT_EQ(lower.pixels(), upper.pixels());
    // "A" (rows 2 5 7 5 5) has 11 glyph pixels: 44 at scale 2; its second glyph starts 8 to the
    // right.
    Canvas a(40, 20);
    a.draw_text(0, 0, 2, kRed, "A");
    EXPECT_EQ(count_set(a), 40u);
    Canvas spaced(40, 20);
    spaced.draw_text(0, 0, 2, kRed, "= A");
    EXPECT_TRUE(is_set(spaced, 16 + 2, 0)); // the A's top pixel, two cells to the right
    EXPECT_EQ(count_set(spaced), 40u);
    Canvas mu(10, 10), micro(10, 10);
    mu.draw_text(0, 0, 1, kRed, "\u03bc");
    micro.draw_text(0, 0, 1, kRed, "\u00b5");
    EXPECT_EQ(mu.pixels(), micro.pixels());
    EXPECT_GT(count_set(mu), 0u);
    Canvas empty(10, 10);
    empty.draw_text(0, 0, 1, kRed, "");
    EXPECT_EQ(count_set(empty), 0u);
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(Canvas, PngIsGreyUntilAColourAppears) {
    for (bool colour : {false, true}) {
        Canvas c(30, 20);
        c.draw_text(0, 0, 1, Colour{40, 40, 40}, "0");
        if (colour) c.set_pixel(29, 19, kRed);
        auto png = c.to_png();
        ASSERT_TRUE(png);
        const std::vector<std::uint8_t>& b = *png;
        ASSERT_GT(b.size(), 33u);
        EXPECT_EQ(std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(std::memcmp(b.data() + 12, "IHDR", 4), 0);
        EXPECT_EQ(be32(b, 16), 30u);
        EXPECT_EQ(be32(b, 20), 20u);
        EXPECT_EQ(b[24], 8);
        EXPECT_EQ(b[25], colour ? 2 : 0);
        // The image data inflates to one filter byte and the samples of each row.
        const std::size_t idat = 33;
        ASSERT_EQ(std::memcmp(b.data() + idat + 4, "IDAT", 4), 0);
        const std::uint32_t length = be32(b, idat);
        std::vector<std::uint8_t> raw(20 * (1 + 30 * (colour ? 3 : 1)));
        uLongf raw_size = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &raw_size, b.data() + idat + 8, length), Z_OK);
        EXPECT_EQ(raw_size, raw.size());
        EXPECT_EQ(raw[1], 40); // the "0" glyph's top-left pixel
        EXPECT_EQ(std::memcmp(b.data() + b.size() - 8, "IEND", 4), 0);
    }
}

} // namespace
} // namespace tarnwhistle::preview::canvas

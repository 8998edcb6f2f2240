#pragma once
// A small drawing surface of 8-bit RGB pixels on white: pixels, lines, filled rectangles and text
// in a built-in 3 × 5 font, written out as PNG. Whatever falls off the canvas is skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tarnwhistle::preview::canvas {

struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

class Canvas {
public:
    // Every pixel white; the pixel buffer is allocated once, here.
    Canvas(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Rows from top to bottom, three bytes (red, green, blue) per pixel.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    void set_pixel(std::int64_t x, std::int64_t y, Colour c);
    // Every pixel of the line, both ends included (Bresenham, all octants).
    void line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Colour c);
    void fill_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, Colour c);
    // Text with its top-left corner at (x, y); each character takes a cell 4 × scale wide.
    void draw_text(std::int64_t x, std::int64_t y, std::int64_t scale, Colour c,
                   std::string_view text);

    // The PNG file: greyscale when every pixel is grey, else RGB; or the encoder's message.
    tl::expected<std::vector<std::uint8_t>, std::string> to_png() const;

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace tarnwhistle::preview::canvas

#include "preview/canvas.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "preview/png.hpp"

namespace tarnwhistle::preview::canvas {

namespace {

struct Glyph {
    char32_t code;
    std::array<std::uint8_t, 5> rows; // 3-bit masks, 4 = left column
};

constexpr Glyph kFont[] = {
    {U'(', {1, 2, 2, 2, 1}},      {U')', {4, 2, 2, 2, 4}}, {U'+', {0, 2, 7, 2, 0}},
    {U',', {0, 0, 0, 2, 4}},      {U'-', {0, 0, 7, 0, 0}}, {U'.', {0, 0, 0, 0, 2}},
    {U'/', {1, 1, 2, 4, 4}},      {U'0', {7, 5, 5, 5, 7}}, {U'1', {2, 6, 2, 2, 7}},
    {U'2', {7, 1, 7, 4, 7}},      {U'3', {7, 1, 7, 1, 7}}, {U'4', {5, 5, 7, 1, 1}},
    {U'5', {7, 4, 7, 1, 7}},      {U'6', {7, 4, 7, 5, 7}}, {U'7', {7, 1, 1, 2, 2}},
    {U'8', {7, 5, 7, 5, 7}},      {U'9', {7, 5, 7, 1, 7}}, {U':', {0, 2, 0, 2, 0}},
    {U'A', {2, 5, 7, 5, 5}},      {U'B', {6, 5, 6, 5, 6}}, {U'C', {3, 4, 4, 4, 3}},
    {U'D', {6, 5, 5, 5, 6}},      {U'E', {7, 4, 6, 4, 7}}, {U'F', {7, 4, 6, 4, 4}},
    {U'G', {3, 4, 5, 5, 3}},      {U'H', {5, 5, 7, 5, 5}}, {U'I', {7, 2, 2, 2, 7}},
    {U'J', {1, 1, 1, 5, 2}},      {U'K', {5, 5, 6, 5, 5}}, {U'L', {4, 4, 4, 4, 7}},
    {U'M', {5, 7, 7, 5, 5}},      {U'N', {6, 5, 5, 5, 5}}, {U'O', {2, 5, 5, 5, 2}},
    {U'P', {6, 5, 6, 4, 4}},      {U'Q', {2, 5, 5, 6, 3}}, {U'R', {6, 5, 6, 5, 5}},
    {U'S', {3, 4, 2, 1, 6}},      {U'T', {7, 2, 2, 2, 2}}, {U'U', {5, 5, 5, 5, 7}},
    {U'V', {5, 5, 5, 5, 2}},      {U'W', {5, 5, 7, 7, 5}}, {U'X', {5, 5, 2, 5, 5}},
    {U'Y', {5, 5, 2, 2, 2}},      {U'Z', {7, 1, 2, 4, 7}}, {U'_', {0, 0, 0, 0, 7}},
    {U'\u00b5', {0, 5, 5, 7, 4}},
};

const Glyph* glyph(char32_t c) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    if (c == U'\u03bc') c = U'\u00b5';
    for (const Glyph& g : kFont)
        if (g.code == c) return &g;
    return nullptr;
}

// The next Unicode scalar value of UTF-8 text; a byte that starts no valid sequence counts as one
// character of its own.
char32_t next_char(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
    if (length <= 1 || i + length > text.size()) {
        ++i;
        return lead < 0x80 ? lead : 0xfffd;
    }
    char32_t c = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        c = (c << 6) | (byte(i + k) & 0x3f);
    }
    i += length;
    return c;
}

} // namespace

Canvas::Canvas(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(width) * height * 3, std::uint8_t{255}) {}

void Canvas::set_pixel(std::int64_t x, std::int64_t y, Colour c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
    pixels_[at] = c.r;
    pixels_[at + 1] = c.g;
    pixels_[at + 2] = c.b;
}

void Canvas::line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Colour c) {
    const std::int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx + dy;
    for (;;) {
        set_pixel(x0, y0, c);
        if (x0 == x1 && y0 == y1) return;
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Canvas::fill_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, Colour c) {
    const std::int64_t x_end = std::min<std::int64_t>(x + w, width_);
    const std::int64_t y_end = std::min<std::int64_t>(y + h, height_);
    for (std::int64_t row = std::max<std::int64_t>(y, 0); row < y_end; ++row)
        for (std::int64_t col = std::max<std::int64_t>(x, 0); col < x_end; ++col)
            set_pixel(col, row, c);
}

void Canvas::draw_text(std::int64_t x, std::int64_t y, std::int64_t scale, Colour c,
                       std::string_view text) {
    std::size_t i = 0;
    for (std::int64_t index = 0; i < text.size(); ++index) {
        const Glyph* g = glyph(next_char(text, i));
        if (g == nullptr) continue;
        const std::int64_t left = x + 4 * scale * index;
        for (std::int64_t r = 0; r < 5; ++r)
            for (std::int64_t col = 0; col < 3; ++col)
                if (g->rows[static_cast<std::size_t>(r)] & (4 >> col))
                    fill_rect(left + col * scale, y + r * scale, scale, scale, c);
    }
}

tl::expected<std::vector<std::uint8_t>, std::string> Canvas::to_png() const {
    const std::size_t n = static_cast<std::size_t>(width_) * height_;
    bool grey = true;
    for (std::size_t i = 0; i < n && grey; ++i)
        grey = pixels_[3 * i] == pixels_[3 * i + 1] && pixels_[3 * i] == pixels_[3 * i + 2];
    if (!grey) return png::encode(width_, height_, png::ColourKind::Rgb, pixels_);
    std::vector<std::uint8_t> levels(n);
    for (std::size_t i = 0; i < n; ++i)
        levels[i] = pixels_[3 * i];
    return png::encode(width_, height_, png::ColourKind::Grey, levels);
}

} // namespace tarnwhistle::preview::canvas

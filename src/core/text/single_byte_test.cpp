#include "core/text/single_byte.hpp"
#include "core/text/white_space.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::text {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Latin1, EveryByteIsItsOwnCodePoint) {
    EXPECT_EQ(latin1_to_string(bytes("\x41\xE9\xFF")), "A\u00E9\u00FF");
    EXPECT_EQ(latin1_to_string(bytes("\x80")), "\u0080");
    EXPECT_EQ(latin1_to_string(bytes(std::string_view("a\0b", 3))), std::string("a\0b", 3));
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    const std::string text = latin1_to_string(all);
    EXPECT_EQ(text.size(), 128u + 2 * 128u);
    EXPECT_EQ(text.substr(text.size() - 4), "\u00FE\u00FF");
}

TEST(Latin1, CStringStopsAtNulAndTrimsUnicodeWhiteSpace) {
    EXPECT_EQ(latin1_cstr_to_string(bytes(std::string_view("AB\0CD", 5))), "AB");
    EXPECT_EQ(latin1_cstr_to_string(bytes("   x\xA0")), "x");
    EXPECT_EQ(latin1_cstr_to_string(bytes("\x85\t x y\r\n")), "x y");
    EXPECT_EQ(latin1_cstr_to_string(bytes(" \xE9t\xE9 ")), "\u00E9t\u00E9");
    EXPECT_EQ(latin1_cstr_to_string(bytes(std::string_view("\0abc", 4))), "");
    EXPECT_EQ(latin1_cstr_to_string(bytes("")), "");
}

TEST(Latin1, FieldAtAnswersOnlyInsideTheWindow) {
    const auto data = bytes("0123456789");
    const FileWindow window{data, 100};
    EXPECT_EQ(latin1_field_at(window, 100, 10), "0123456789");
    EXPECT_EQ(latin1_field_at(window, 105, 5), "56789");
    EXPECT_EQ(latin1_field_at(window, 110, 0), "");
    EXPECT_EQ(latin1_field_at(window, 99, 1), std::nullopt);
    EXPECT_EQ(latin1_field_at(window, 105, 6), std::nullopt);
    EXPECT_EQ(latin1_field_at(window, 111, 0), std::nullopt);
    EXPECT_EQ(latin1_field_at(window, 101, UINT64_MAX), std::nullopt); // no wrap-around
    EXPECT_EQ(latin1_field_at(window, UINT64_MAX, 2), std::nullopt);
    const FileWindow high{data, UINT64_MAX - 3};
    EXPECT_EQ(latin1_field_at(high, UINT64_MAX - 1, 2), "23");
}

TEST(Cp1252, HighControlRangeThroughTheCodePage) {
    EXPECT_EQ(cp1252_to_string(bytes("\x80\x93\x94\x8F")), "\u20AC\u201C\u201D\u008F");
    // The five undefined positions keep their value; the rest of 0x80-0x9F is remapped.
    for (int b = 0x80; b <= 0x9F; ++b) {
        const std::string text = cp1252_to_string(std::vector<std::uint8_t>{std::uint8_t(b)});
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        EXPECT_EQ(text == latin1_to_string(std::vector<std::uint8_t>{std::uint8_t(b)}), undefined)
            << b;
    }
    EXPECT_EQ(cp1252_to_string(bytes("\x8A\x9F\x99\xA0\xE9z")), "\u0160\u0178\u2122\u00A0\u00E9z");
}

TEST(WhiteSpace, TrimsUnicodeSpacesOnly) {
    EXPECT_EQ(trim_white_space("\u3000\u2002 a b\u00A0\u2029"), "a b");
    EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B"); // zero-width space is not one
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");                 // stray bytes stop the trim
    EXPECT_EQ(trim_white_space("\x85 "), "\x85");                  // a lone byte, not U+0085
    EXPECT_EQ(trim_white_space(" \t\n"), "");
}

} // namespace
} // namespace tarnwhistle::core::text

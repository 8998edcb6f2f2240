#include "core/text/remove_char.hpp"
#include "core/text/utf16.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::text {
namespace {

TEST(Utf16Edges, DecodesBothByteOrdersAndReplacesLoneSurrogates) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool big_endian;
        std::string text;
    };
    const Case cases[] = {
        {{0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43, 0x00}, false, std::string("AB\0C", 4)},
        {{0x41, 0x00, 0x42}, false, "A"},             // odd last byte ignored
        {{0x00, 0xD8, 0x41, 0x00}, false, "\uFFFDA"}, // high then non-low
        {{0xD8, 0x00, 0xDC, 0x00}, true, "\U00010000"},
        {{0x3D, 0xD8, 0x00, 0xDE}, false, "\U0001F600"},
        {{0x00, 0xDC, 0x00, 0xD8}, false, "\uFFFD\uFFFD"}, // low first, high last
        {{0xDB, 0xFF, 0xDF, 0xFF}, true, "\U0010FFFF"},
        {{0x00, 0xE9, 0x20, 0xAC}, true, "\u00E9\u20AC"},
        {{0xD8, 0x00, 0xD8, 0x00, 0xDC, 0x00}, true, "\uFFFD\U00010000"}, // second high pairs
        {{}, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_utf16(c.bytes, c.big_endian), c.text);
}

TEST(Utf16Edges, NulTerminatedStopsAtTheFirstNul) {
    EXPECT_EQ(decode_utf16z({{0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43, 0x00}}), "AB");
    EXPECT_EQ(decode_utf16z({{0x3D, 0xD8, 0x00, 0x00, 0x41, 0x00}}), "\uFFFD");
    EXPECT_EQ(decode_utf16z({{0x41, 0x00, 0x42}}), "A");
    EXPECT_EQ(decode_utf16z({{0x00, 0x00}}), "");
}

TEST(RemoveChar, DropsEveryOccurrence) {
    EXPECT_EQ(remove_char(std::string_view("a\0b\0", 4), '\0'), "ab");
    EXPECT_EQ(remove_char("[x]]y]", ']'), "[xy");
    EXPECT_EQ(remove_char("\u00E9]", ']'), "\u00E9");
}

} // namespace
} // namespace tarnwhistle::core::text

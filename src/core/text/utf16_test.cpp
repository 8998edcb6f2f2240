#include "core/text/utf16.hpp"
#include "core/text/utf8.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::text {
namespace {

using Buf = std::vector<std::uint8_t>;

TEST(Utf16, PairsSurrogatesAndTerminators) {
    const Buf ab_c = {0x41, 0, 0x42, 0, 0, 0, 0x43, 0};
    EXPECT_EQ(decode_utf16z(ab_c), "AB");
    EXPECT_EQ(decode_utf16(ab_c, false), std::string("AB\0C", 4));
    EXPECT_EQ(decode_utf16(Buf{0x41, 0, 0x42}, false), "A");
    EXPECT_EQ(decode_utf16(Buf{0x00, 0xD8, 0x41, 0}, false), "\xEF\xBF\xBD"
                                                             "A");
    EXPECT_EQ(decode_utf16(Buf{0xD8, 0x00, 0xDC, 0x00}, true), "\xF0\x90\x80\x80");
    EXPECT_EQ(decode_utf16z(Buf{0x00, 0xD8, 0, 0, 0x41, 0}), "\xEF\xBF\xBD");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPart) {
    const std::vector<std::pair<Buf, std::string>> cases = {
        {{'a', 0xC3, 0xA9}, "a\xC3\xA9"},
        {{0xFF}, "\xEF\xBF\xBD"},
        {{0xE2, 0x82, 'x'}, "\xEF\xBF\xBDx"}, // a cut sequence is one replacement
        {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogates are invalid
        {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(utf8_lossy(in), out);
}

} // namespace
} // namespace tarnwhistle::core::text

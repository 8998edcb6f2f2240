#include "core/text/utf16.hpp"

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

} // namespace
} // namespace tarnwhistle::core::text

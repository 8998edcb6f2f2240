#include "core/byte_cursor.hpp"
#include "core/bytes.hpp"
#include "core/checked_math.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnwhistle::core {
namespace {

TEST(Bytes, ZeroedCopiedAndReleased) {
    auto b = Bytes::zeroed(1 << 20);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), 1u << 20);
    EXPECT_EQ((*b)[12345], 0);
    Bytes moved = std::move(*b);
    EXPECT_EQ(b->size(), 0u);
    EXPECT_EQ(moved.size(), 1u << 20);
    std::uint8_t* raw = moved.release();
    EXPECT_TRUE(moved.empty());
    std::free(raw);
    // A size no machine can back is refused instead of crashing.
    EXPECT_FALSE(Bytes::zeroed(std::numeric_limits<std::size_t>::max() / 2));
}

TEST(SharedBytes, ViewsShareTheOwnerAndClamp) {
    const std::array<std::uint8_t, 5> src{1, 2, 3, 4, 5};
    auto b = Bytes::copy_of(src);
    ASSERT_TRUE(b);
    SharedBytes all(std::move(*b));
    EXPECT_EQ(all.size(), 5u);
    SharedBytes mid = all.slice(1, 3);
    EXPECT_EQ(mid.size(), 3u);
    EXPECT_EQ(mid.span()[0], 2);
    EXPECT_EQ(mid.owner(), all.owner());
    EXPECT_EQ(all.slice(4, 100).size(), 1u);
    EXPECT_EQ(all.slice(99, 100).size(), 0u);
    EXPECT_EQ(mid.slice(2, 10).span()[0], 4);
}

TEST(ByteCursor, ReadsBothByteOrdersAndRefusesShortReads) {
    const std::array<std::uint8_t, 10> d{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a};
    ByteCursor c(d);
    EXPECT_EQ(*c.read_u16_le(), 0x0201);
    EXPECT_EQ(*c.read_u16_be(), 0x0304);
    EXPECT_EQ(*c.read_u32_le(), 0x08070605u);
    EXPECT_EQ(c.position(), 8u);
    EXPECT_FALSE(c.read_u32_be()); // only 2 bytes left
    EXPECT_EQ(c.position(), 8u);   // a failed read does not move
    c.set_endian(Endian::Big);
    EXPECT_EQ(*c.read_u16(), 0x090a);
    EXPECT_TRUE(c.at_end());
    EXPECT_FALSE(c.read_u8());
    EXPECT_FALSE(c.seek(11));
    EXPECT_TRUE(c.seek(10));
    EXPECT_FALSE(c.skip(1));
    EXPECT_FALSE(load_u64_le(d, 3));
    EXPECT_FALSE(load_u16_le(d, std::numeric_limits<std::size_t>::max()));
    EXPECT_EQ(*load_u64_be(d, 2), 0x030405060708090aull);
}

TEST(ByteCursor, FloatsAndSignedValues) {
    const std::array<std::uint8_t, 8> one_be{0x3f, 0xf0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*ByteCursor(one_be).read_f64_be(), 1.0);
    const std::array<std::uint8_t, 4> neg{0xfe, 0xff, 0xff, 0xff};
    EXPECT_EQ(*ByteCursor(neg).read_i32_le(), -2);
    const std::array<std::uint8_t, 4> f{0x00, 0x00, 0xc0, 0x7f};
    EXPECT_TRUE(std::isnan(*ByteCursor(f).read_f32_le()));
}

TEST(CheckedMath, DetectsOverflow) {
    EXPECT_EQ(*checked_mul<std::uint64_t>(1u << 31, 4), 1ull << 33);
    EXPECT_FALSE(checked_mul<std::uint64_t>(1ull << 40, 1ull << 30));
    EXPECT_FALSE(checked_add<std::uint32_t>(0xffffffffu, 1));
    EXPECT_EQ(saturating_add(UINT64_MAX - 1, 5), UINT64_MAX);
}

} // namespace
} // namespace tarnwhistle::core

#include "core/hash/hash_bytes.hpp"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::hash {
namespace {

TEST(HashBytes, ThirtyTwoHexDigitsThatTellOneFlippedByteApart) {
    // Known value: XXH3-128 of the empty input with seed 0.
    EXPECT_EQ(hash_bytes({}), "99aa06d3014798d86001c324468d497f");
    std::vector<std::uint8_t> data(4096, 7);
    const auto a = hash_bytes(data);
    data[4095] ^= 1;
    const auto b = hash_bytes(data);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace tarnwhistle::core::hash

#include "codecs/lzw_encode.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/byte_codecs.hpp"

namespace tarnwhistle::codecs {
namespace {

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed, unsigned alphabet) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(rng() % alphabet);
    }
    return v;
}

TEST(LzwEncode, RoundTripsThroughTheTiffDecoderAcrossWidthChangesAndTableResets) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {42}},
        {"two equal bytes", {7, 7}},
        {"run", std::vector<std::uint8_t>(100'000, 9)},
        {"all byte values", pattern(70'000, 1, 256)},
        {"small alphabet", pattern(300'000, 2, 3)},
        {"ramp",
         [] {
             std::vector<std::uint8_t> v(1 << 20);
             for (std::size_t i = 0; i < v.size(); ++i)
                 v[i] = static_cast<std::uint8_t>(i / 7);
             return v;
         }()},
    };
    // Every input length around the points where the code width grows or the table fills: the
    // end code is where an encoder most often disagrees with decoders about the width.
    const auto noise = pattern(6000, 3, 256);
    for (std::size_t n = 250; n < 6000; n += 1) {
        if ((n > 270 && n < 760) || (n > 790 && n < 1760) || (n > 1800 && n < 3830) || n > 3860) {
            continue;
        }
        cases.push_back(
            {"noise prefix", std::vector<std::uint8_t>(noise.begin(), noise.begin() + n)});
    }
    for (const auto& c : cases) {
        const auto encoded = compress_lzw(c.data);
        ASSERT_GE(encoded.size(), 2u) << c.what;
        EXPECT_EQ(encoded[0] >> 7, 1) << c.what << ": streams start with Clear (256)";
        const auto decoded = decompress_lzw(encoded, c.data.size());
        ASSERT_TRUE(decoded) << c.what << " n=" << c.data.size();
        ASSERT_EQ(decoded->size(), c.data.size()) << c.what;
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), decoded->data()))
            << c.what << " n=" << c.data.size();
    }
}

} // namespace
} // namespace tarnwhistle::codecs

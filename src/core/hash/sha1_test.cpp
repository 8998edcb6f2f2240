#include "core/hash/sha1.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tarnwhistle::core::hash {
namespace {

std::string hex(const std::array<std::uint8_t, 20>& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : d) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The published FIPS 180 test vectors, whole and fed in uneven pieces.
TEST(Sha1, KnownDigests) {
    const std::string million(1'000'000, 'a');
    const struct {
        std::string_view input;
        std::string_view digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(sha1(bytes_of(c.input))), c.digest);
        Sha1 pieces;
        std::size_t at = 0, step = 1;
        while (at < c.input.size()) {
            const auto n = std::min(step, c.input.size() - at);
            pieces.update(bytes_of(c.input.substr(at, n)));
            at += n;
            step = step * 3 + 1;
        }
        EXPECT_EQ(hex(pieces.finish()), c.digest);
    }
}

} // namespace
} // namespace tarnwhistle::core::hash

#include "mzml/binary.hpp"

#include <gtest/gtest.h>

#include "mzml/test_support.hpp"

namespace tarnwhistle::mzml::binary {
namespace {

std::string text_of(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

TEST(Base64, DecodesAndRefuses) {
    const struct {
        std::string_view in;
        std::string_view out; // decoded bytes
        std::uint64_t significant;
        std::string_view error; // empty: success
    } cases[] = {
        {"QUJD", "ABC", 4, ""},
        {"QUI=", "AB", 4, ""},
        {"QUI", "AB", 3, ""},
        {"QQ==", "A", 4, ""},
        {"QU JD\n", "ABC", 4, ""},
        {"QUJDQUJD", "ABCABC", 8, ""},
        {"Q", "", 0, "base64: truncated base64 quantum"},
        {"QQ===", "", 0, "base64: too much '=' padding"},
        {"QQ=A", "", 0, "base64: data after '=' padding"},
        {"QU!D", "", 0, "base64: invalid character '!'"},
        {std::string_view("QU\x01"
                          "D",
                          4),
         "", 0, "base64: invalid character '\\u{1}'"},
    };
    for (const auto& c : cases) {
        auto r = decode_base64(c.in);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.in;
            EXPECT_EQ(text_of(r->bytes), c.out) << c.in;
            EXPECT_EQ(r->significant, c.significant) << c.in;
        } else {
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error().display(), c.error) << c.in;
        }
    }
}

TEST(DecodeArray, NumbersAndCompression) {
    using testing::le_values;
    const std::vector<double> values{1.5, -2.25, 1e300, 0.0};
    const std::vector<double> ints{1, -2, 3000000000.0, 0};
    ArrayEncoding f64{Compression::None, Compression::None, "", ValueType::Float64, false};
    ArrayEncoding f32{Compression::None, Compression::None, "", ValueType::Float32, false};
    ArrayEncoding i32{Compression::None, Compression::None, "", ValueType::Int32, false};
    ArrayEncoding i64{Compression::None, Compression::None, "", ValueType::Int64, false};
    ArrayEncoding z64 = f64;
    z64.compression = Compression::Zlib;
    ArrayEncoding s64 = f64;
    s64.compression = Compression::Zstd;
    EXPECT_EQ(*decode_array(le_values<double>(values), f64, 4), values);
    EXPECT_EQ(*decode_array(testing::zlib(le_values<double>(values)), z64, 4), values);
    EXPECT_EQ(*decode_array(testing::zstd(le_values<double>(values)), s64, 4), values);
    EXPECT_EQ(*decode_array(le_values<float>({1.5, -2.25}), f32, 2),
              (std::vector<double>{1.5, -2.25}));
    EXPECT_EQ(*decode_array(le_values<std::int32_t>({1, -2}), i32, 2),
              (std::vector<double>{1, -2}));
    EXPECT_EQ(*decode_array(le_values<std::int64_t>(ints), i64, 4), ints);
    auto odd = decode_array(std::vector<std::uint8_t>(7), f64, 1);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().display(), "7 bytes is not a whole number of 8-byte values");
    ArrayEncoding unsupported{Compression::Unsupported, Compression::None, "x (MS:1)",
                              ValueType::Float64, false};
    EXPECT_EQ(decode_array(std::vector<std::uint8_t>(8), unsupported, 1).error().display(),
              "unsupported encoding: x (MS:1)");
    EXPECT_TRUE(decode_array({}, unsupported, 0)->empty());
    auto damaged = decode_array(std::vector<std::uint8_t>{1, 2, 3, 4}, z64, 1);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, BinaryErrorKind::Decompression);
}

// A few KB that would inflate to megabytes stop at what the array may hold.
TEST(DecodeArray, DecompressionIsBoundedByTheExpectedCount) {
    const std::vector<std::uint8_t> zeros(8 << 20, 0);
    ArrayEncoding s64{Compression::Zstd, Compression::None, "", ValueType::Float64, false};
    auto small = testing::zstd(zeros);
    ASSERT_LT(small.size(), 4096u);
    auto r = decode_array(small, s64, 2);
    ASSERT_TRUE(r);
    EXPECT_LE(r->size(), 3u); // at most one value more: the caller's count check refuses it
    ArrayEncoding np{Compression::NumpressPic, Compression::Zstd, "", ValueType::Float64, false};
    // Zeros are no valid packed integers: the bounded stream fails to decode instead of growing.
    auto pic = decode_array(small, np, 2);
    ASSERT_FALSE(pic);
    EXPECT_EQ(pic.error().display(), "MS-Numpress: packed integer runs past the end");
}

TEST(Numpress, RoundTripsThePublishedCoding) {
    const std::vector<double> mz{100.0, 100.5, 101.25, 99.0, 500.125, 500.0, 1e-3, 0.0};
    std::vector<double> want;
    auto linear = testing::numpress_linear(mz, 1e5, want);
    EXPECT_EQ(*numpress_linear(linear), want);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}}) {
        std::vector<double> w;
        std::vector<double> one(mz.begin(), mz.begin() + 1 + cut);
        EXPECT_EQ(*numpress_linear(testing::numpress_linear(one, 1e5, w)), w);
    }
    std::vector<double> want_pic;
    auto pic = testing::numpress_pic({0, 1, 15, 16, 255, 65535, 4294967295.0, 7}, want_pic);
    EXPECT_EQ(*numpress_pic(pic), want_pic);
    std::vector<double> want_slof;
    auto slof = testing::numpress_slof({0, 1, 10, 1000, 65000}, 1000, want_slof);
    EXPECT_EQ(*numpress_slof(slof), want_slof);
    // Through zlib, as arrays store them.
    ArrayEncoding e{Compression::NumpressLinear, Compression::Zlib, "", ValueType::Float64, false};
    EXPECT_EQ(*decode_array(testing::zlib(linear), e, want.size()), want);
}

TEST(Numpress, RefusesDamage) {
    std::vector<std::uint8_t> zero_fp(16, 0);
    std::vector<std::uint8_t> good;
    testing::put_fixed_point(good, 1000.0);
    auto with = [&](std::vector<std::uint8_t> tail) {
        auto b = good;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const struct {
        std::vector<std::uint8_t> bytes;
        int decoder; // 0 linear, 1 pic, 2 slof
        std::string_view error;
    } cases[] = {
        {{1, 2, 3}, 0, "MS-Numpress: not enough bytes for the fixed point"},
        {zero_fp, 0, "MS-Numpress: fixed point is zero or not finite"},
        {with({1, 0, 0}), 0, "MS-Numpress: not enough bytes for the first values"},
        {with({1, 0, 0, 0, 2, 0}), 0, "MS-Numpress: not enough bytes for the first values"},
        {with({1, 0, 0, 0, 2, 0, 0, 0, 0x01}), 0, "MS-Numpress: packed integer runs past the end"},
        {{0x01}, 1, "MS-Numpress: packed integer runs past the end"},
        {with({1, 2, 3}), 2, "MS-Numpress: odd number of bytes after the fixed point"},
        {{1, 2}, 2, "MS-Numpress: not enough bytes for the fixed point"},
    };
    for (const auto& c : cases) {
        auto r = c.decoder == 0   ? numpress_linear(c.bytes)
                 : c.decoder == 1 ? numpress_pic(c.bytes)
                                  : numpress_slof(c.bytes);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().display(), c.error);
    }
}

} // namespace
} // namespace tarnwhistle::mzml::binary

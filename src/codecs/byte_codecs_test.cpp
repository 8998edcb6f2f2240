#include "codecs/byte_codecs.hpp"

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include <thread>

#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs {
namespace {

using testing::Buf;
using testing::error_text;
using testing::to_buf;

struct Case {
    Buf input;
    std::uint64_t size;
    Buf output;               // when message is empty
    std::string message = {}; // the error's text otherwise
};

template <class F> void run_cases(F decode, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto r = decode(c.input, c.size);
        if (c.message.empty()) {
            ASSERT_TRUE(r) << error_text(r);
            EXPECT_EQ(to_buf(r->span()), c.output);
        } else {
            EXPECT_EQ(error_text(r), c.message);
        }
    }
}

TEST(Lzf, Table) {
    run_cases(decompress_lzf,
              {
                  {{0x00, 0x41}, 0, {0x41}},
                  {{0x01, 0x41}, 0, {}, "lzf: literal run past the end of the input"},
                  {{0x00, 0x41, 0x20, 0x00}, 0, {0x41, 0x41, 0x41, 0x41}},
                  {{0x20, 0x00}, 0, {}, "lzf: back-reference before the start of the output"},
                  {{0x02, 0x41, 0x42, 0x43}, 2, {}, "lzf: output exceeds the expected size"},
                  {{0x02, 0x41, 0x42, 0x43}, 5, {0x41, 0x42, 0x43}},
                  {{0x00, 0x41, 0xE0}, 0, {}, "lzf: length byte missing"},
                  {{0x00, 0x41, 0x20}, 0, {}, "lzf: distance byte missing"},
                  {{0x00, 0x41, 0x20, 0x00}, 3, {}, "lzf: output exceeds the expected size"},
                  {{}, 0, {}},
                  // A long back-reference: 7 + 3 + 2 bytes from one byte back.
                  {{0x00, 0x41, 0xE0, 0x03, 0x00}, 0, Buf(13, 0x41)},
              });
}

TEST(PackBits, Table) {
    run_cases(decode_packbits,
              {
                  {{0xFE, 0x07}, 0, {0x07, 0x07, 0x07}},
                  {{0xFE, 0x07}, 2, {0x07, 0x07}},
                  {{0x80, 0x00, 0x41}, 0, {0x41}},
                  {{0x02, 0x41}, 0, {}, "packbits: literal run of 3 bytes runs past the input"},
                  {{0x00, 0x41, 0xFF}, 0, {}, "packbits: repeat run without a value byte"},
                  // Decoding stops once the expected bytes exist: the damaged run is not read.
                  {{0x00, 0x41, 0x05}, 1, {0x41}},
                  {{0x00, 0x41}, 4, {0x41}},
              });
}

// Strips written by tiffcp, the libtiff tools' copier, decode to the pixels they were made of.
TEST(PackBits, TiffcpStrips) {
    TW_REQUIRE_ORACLE(testing::have_tool("tiffcp"), "tiffcp (libtiff-tools)");
    testing::TempDir dir;
    Buf pixels = testing::sample_bytes(64 * 50);
    std::fill(pixels.begin() + 100, pixels.begin() + 900, 0x55);
    Buf strip;
    ASSERT_TRUE(testing::tiffcp_strip(dir, pixels, 64, 50, "packbits", strip));
    auto r = decode_packbits(strip, pixels.size());
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(to_buf(r->span()), pixels);
}

// Clear, the given literal codes (9 bits each, fewer than 253 so the width stays 9), maybe EOI.
Buf literal_lzw(const Buf& bytes, bool with_end) {
    std::vector<std::uint32_t> codes{256};
    codes.insert(codes.end(), bytes.begin(), bytes.end());
    if (with_end) codes.push_back(257);
    Buf out;
    std::uint64_t acc = 0;
    unsigned n = 0;
    for (std::uint32_t c : codes) {
        acc = (acc << 9) | c;
        n += 9;
        while (n >= 8) {
            n -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> n));
        }
    }
    if (n > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - n)));
    return out;
}

TEST(Lzw, DeclaredSizeRules) {
    const Buf raw = testing::sample_bytes(100);
    const Buf stream = literal_lzw(raw, true);
    const Buf no_end = literal_lzw(raw, false);
    run_cases(decompress_lzw, {
                                  {stream, 100, raw},
                                  {stream, 0, raw},
                                  {stream, 99, {}, "decoded lzw data is 100 bytes, expected 99"},
                                  {stream, 98, {}, "lzw: decoded data exceeds the declared size"},
                                  {stream, 97, {}, "lzw: decoded data exceeds the declared size"},
                                  {stream, 101, {}, "decoded lzw data is 100 bytes, expected 101"},
                                  {no_end, 0, raw},
                                  {no_end, 100, raw},
                                  {{}, 0, {}, "lzw: No more data but no end marker detected"},
                                  // Clear, then code 300, which is not in the table yet.
                                  {{0x80, 0x4B, 0x00}, 0, {}, "lzw: InvalidCode"},
                              });
}

TEST(Lzw, UpToStopsWithoutError) {
    const Buf raw = testing::sample_bytes(100);
    auto r = decompress_lzw_upto(literal_lzw(raw, true), 40);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(to_buf(r->span()), Buf(raw.begin(), raw.begin() + 40));
}

TEST(Lzw, TiffcpStripsAndConcurrentThreads) {
    TW_REQUIRE_ORACLE(testing::have_tool("tiffcp"), "tiffcp (libtiff-tools)");
    testing::TempDir dir;
    // Large enough for the code width to reach 12 bits and the table to be cleared.
    const Buf pixels = testing::sample_bytes(256 * 256, 5);
    Buf strip;
    ASSERT_TRUE(testing::tiffcp_strip(dir, pixels, 256, 256, "lzw", strip));
    auto r = decompress_lzw(strip, pixels.size());
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(to_buf(r->span()), pixels);

    Buf small_pixels = testing::sample_bytes(3000, 2);
    Buf small;
    ASSERT_TRUE(testing::tiffcp_strip(dir, small_pixels, 100, 30, "lzw", small));
    std::vector<Buf> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 20; ++rep) {
                auto d = decompress_lzw(t % 2 ? strip : small, 0);
                if (d) results[t] = to_buf(d->span());
            }
        });
    for (auto& th : threads)
        th.join();
    for (std::size_t t = 0; t < results.size(); ++t)
        EXPECT_EQ(results[t], t % 2 ? pixels : small_pixels);
}

} // namespace
} // namespace tarnwhistle::codecs

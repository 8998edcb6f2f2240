#include "codecs/general.hpp"

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"
#include <zlib.h>
#include <zstd.h>

#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs {
namespace {

using testing::Buf;
using testing::error_text;
using testing::sample_bytes;
using testing::to_buf;

Buf zlib_compress(const Buf& raw) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Buf out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    out.resize(n);
    return out;
}

Buf zstd_compress(const Buf& raw) {
    Buf out(ZSTD_compressBound(raw.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

TEST(Zlib, DeclaredSizeCutsAndShorterOutputIsReturned) {
    const Buf raw = sample_bytes(1000);
    const Buf z = zlib_compress(raw);
    auto cut = decompress_zlib(z, 400);
    ASSERT_TRUE(cut) << error_text(cut);
    EXPECT_EQ(to_buf(cut->span()), Buf(raw.begin(), raw.begin() + 400));
    for (std::uint64_t expected : {0u, 1000u, 4000u}) {
        auto all = decompress_zlib(z, expected);
        ASSERT_TRUE(all) << error_text(all);
        EXPECT_EQ(to_buf(all->span()), raw);
    }
    Buf trailing = z;
    trailing.insert(trailing.end(), {1, 2, 3});
    auto t = decompress_zlib(trailing, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), raw.size());
}

TEST(Zlib, LargeStreamAcrossInputPieces) {
    const Buf raw = sample_bytes(3 << 20, 7);
    auto r = decompress_zlib(zlib_compress(raw), 0);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(to_buf(r->span()), raw);
}

TEST(Zlib, TruncatedAndDamagedStreams) {
    const Buf z = zlib_compress(sample_bytes(1000));
    const Buf half(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
    EXPECT_EQ(error_text(decompress_zlib(half, 0)), "zlib: incomplete deflate stream");
    EXPECT_EQ(error_text(decompress_zlib(half, 4000)), "zlib: incomplete deflate stream");
    EXPECT_EQ(error_text(decompress_zlib(Buf{}, 0)), "zlib: incomplete deflate stream");
    const Buf bad_block_type{0x78, 0x9C, 0x07, 0x00, 0x00};
    EXPECT_EQ(error_text(decompress_zlib(bad_block_type, 0)), "zlib: corrupt deflate stream");
    EXPECT_EQ(error_text(decompress_zlib(Buf{0x12, 0x34, 0, 0}, 0)),
              "zlib: corrupt deflate stream");
}

TEST(Zstd, FirstPassSecondPassAndSizeChecks) {
    const Buf raw = sample_bytes(4096);
    const Buf z = zstd_compress(raw);
    auto exact = decompress_zstd(z, 4096);
    ASSERT_TRUE(exact) << error_text(exact);
    EXPECT_EQ(to_buf(exact->span()), raw);
    auto any = decompress_zstd(z, 0);
    ASSERT_TRUE(any);
    EXPECT_EQ(to_buf(any->span()), raw);
    EXPECT_EQ(error_text(decompress_zstd(z, 4000)),
              "decoded zstd data is 4001 bytes, expected 4000");
    EXPECT_EQ(error_text(decompress_zstd(z, 8192)),
              "decoded zstd data is 4096 bytes, expected 8192");
}

TEST(Zstd, SecondPassStopsOneBytePastTheDeclaredSize) {
    const Buf z = zstd_compress(sample_bytes(2 << 20, 3));
    EXPECT_EQ(error_text(decompress_zstd(z, 1 << 20)),
              "decoded zstd data is 1048577 bytes, expected 1048576");
}

TEST(Zstd, UpToStopsAtTheGivenSize) {
    const Buf raw = sample_bytes(100000);
    const Buf z = zstd_compress(raw);
    auto head = decompress_zstd_upto(z, 1000);
    ASSERT_TRUE(head) << error_text(head);
    EXPECT_EQ(to_buf(head->span()), Buf(raw.begin(), raw.begin() + 1000));
    auto whole = decompress_zstd_upto(z, 200000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), raw.size());
}

TEST(Zstd, DamagedAndTruncatedFrames) {
    const Buf z = zstd_compress(sample_bytes(4096));
    EXPECT_EQ(error_text(decompress_zstd(Buf{1, 2, 3, 4, 5, 6}, 0)).rfind("zstd: ", 0), 0u);
    const Buf half(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
    EXPECT_EQ(error_text(decompress_zstd(half, 0)).rfind("zstd: ", 0), 0u);
    EXPECT_EQ(error_text(decompress_zstd(half, 4096)).rfind("zstd: ", 0), 0u);
}

// Raw LZ4 blocks written by the python3-lz4 binding of the reference library.
TEST(Lz4, BlocksFromTheReferenceEncoder) {
    TW_REQUIRE_ORACLE(testing::have_python_module("lz4.block"), "python3-lz4");
    testing::TempDir dir;
    const Buf raw = sample_bytes(100);
    const Buf big = sample_bytes(300000, 9);
    testing::write_file(dir.file("a.raw"), raw);
    testing::write_file(dir.file("b.raw"), big);
    ASSERT_TRUE(testing::run_python(
        dir, "import lz4.block\n"
             "for n in 'ab':\n"
             "  d = open('" +
                 dir.file("") +
                 "' + n + '.raw','rb').read()\n"
                 "  open('" +
                 dir.file("") +
                 "' + n + '.lz4','wb').write(lz4.block.compress(d, store_size=False))\n"));
    const Buf a = testing::read_file(dir.file("a.lz4"));
    for (std::uint64_t expected : {100u, 120u}) {
        auto r = decompress_lz4(a, expected);
        ASSERT_TRUE(r) << error_text(r);
        EXPECT_EQ(to_buf(r->span()), raw);
    }
    auto short_out = decompress_lz4(a, 80);
    ASSERT_FALSE(short_out);
    EXPECT_EQ(short_out.error().kind(), CodecErrorKind::Corrupt);
    EXPECT_EQ(short_out.error().codec(), "lz4");
    auto b = decompress_lz4(testing::read_file(dir.file("b.lz4")), big.size());
    ASSERT_TRUE(b) << error_text(b);
    EXPECT_EQ(to_buf(b->span()), big);
}

TEST(Lz4, DamagedBlocks) {
    struct Case {
        Buf block;
        std::uint64_t expected;
        const char* message;
    };
    const Case cases[] = {
        {{0x30, 'a', 'b'}, 10, "lz4: literal run past the end of the input"},
        {{0x10, 'a', 0x00, 0x00}, 10, "lz4: match offset 0"},
        // liblz4 itself would copy four bytes never written here: the zero offset mid-block.
        {{0x80, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 0x00, 0xC0,
          '1',  '2', '3', '4', '5', '6', '7', '8', '9', '0',  '1',  '2'},
         24,
         "lz4: match offset 0"},
        {{0x10, 'a', 0x02, 0x00}, 10, "lz4: match offset before the start of the output"},
        {{0x10, 'a', 0x01}, 10, "lz4: match offset missing"},
        {{0xF0}, 10, "lz4: literal length runs past the input"},
        {{0x1F, 'a', 0x01, 0x00}, 100, "lz4: match length runs past the input"},
        {{0x10, 'a', 0x01, 0x00}, 3, "lz4: match runs past the output size"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_text(decompress_lz4(c.block, c.expected)), c.message);
}

TEST(Lz4, HugeExpectedSizeAllocatesOnlyWhatTheInputCanProduce) {
    // A literal 'a' and a 19-byte match: 20 bytes, whatever size the caller claims.
    auto r = decompress_lz4(Buf{0x1F, 'a', 0x01, 0x00, 0x00}, std::uint64_t{1} << 40);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(to_buf(r->span()), Buf(20, 'a'));
}

} // namespace
} // namespace tarnwhistle::codecs

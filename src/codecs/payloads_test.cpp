#include "codecs/payloads.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs {
namespace {

using testing::Buf;
using testing::error_text;
using testing::to_buf;

Buf be_header(std::uint64_t total, std::uint32_t block) {
    Buf b;
    for (int i = 7; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(total >> (8 * i)));
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(block >> (8 * i)));
    return b;
}

void add_block(Buf& b, const Buf& block) {
    const auto n = static_cast<std::uint32_t>(block.size());
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    b.insert(b.end(), block.begin(), block.end());
}

std::string text_of(const CodecResult<core::Bytes>& r) {
    return r ? std::string(r->span().begin(), r->span().end()) : r.error().message();
}

TEST(Hdf5Lz4, BlocksAndErrors) {
    EXPECT_EQ(text_of(decompress_hdf5_lz4(be_header(0, 0))), "");
    EXPECT_EQ(text_of(decompress_hdf5_lz4(be_header(100, 0))), "hdf5-lz4: block size 0");
    EXPECT_EQ(text_of(decompress_hdf5_lz4(Buf(11, 0))), "hdf5-lz4: header truncated");
    EXPECT_EQ(text_of(decompress_hdf5_lz4(be_header((1ull << 31) + 1, 64))),
              "hdf5-lz4: declared size too large");
    // A 12-byte header claiming 2 GiB allocates little and fails on its missing block.
    EXPECT_EQ(text_of(decompress_hdf5_lz4(be_header(1ull << 31, 1 << 20))),
              "hdf5-lz4: block header truncated");

    const Buf raw = testing::sample_bytes(100);
    Buf stored = be_header(100, 64);
    add_block(stored, Buf(raw.begin(), raw.begin() + 64));
    add_block(stored, Buf(raw.begin() + 64, raw.end()));
    stored.push_back(0xEE); // ignored
    auto r = decompress_hdf5_lz4(stored);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(to_buf(r->span()), raw);

    // An LZ4 block that decodes short ("aaaa", 4 of 64) is kept, and the next block follows.
    Buf short_block = be_header(9, 64);
    add_block(short_block, {0x10, 'a', 0x01, 0x00});
    add_block(short_block, {'w', 'x', 'y', 'z'});
    EXPECT_EQ(text_of(decompress_hdf5_lz4(short_block)), "aaaaawxyz");

    Buf past = be_header(100, 64);
    past.insert(past.end(), {0, 0, 0, 9, 1});
    EXPECT_EQ(text_of(decompress_hdf5_lz4(past)), "hdf5-lz4: block runs past the chunk");
    Buf bad_lz4 = be_header(10, 64);
    add_block(bad_lz4, {0x10, 'a', 0x00, 0x00});
    EXPECT_EQ(text_of(decompress_hdf5_lz4(bad_lz4)), "lz4: match offset 0");

    // Found by fuzzing: a 2 GiB total and block size made a 4-byte block reserve 2 GiB.
    const Buf huge_block{0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x01,
                         0x00, 0x1b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(text_of(decompress_hdf5_lz4(huge_block)), "hdf5-lz4: block header truncated");
}

TEST(HiLo, Unpack) {
    EXPECT_EQ(to_buf(unpack_hilo(Buf{'1', '2', '3', 'a', 'b', 'c'})->span()),
              (Buf{'1', 'a', '2', 'b', '3', 'c'}));
    EXPECT_EQ(to_buf(unpack_hilo(Buf{'a', 'b', 'c', 'd', 'e'})->span()),
              (Buf{'a', 'c', 'b', 'd', 'e'}));
}

Buf zstd_of(const Buf& raw) {
    Buf out(ZSTD_compressBound(raw.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

Buf leb(std::uint64_t v) {
    Buf b;
    do {
        std::uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v) byte |= 0x80;
        b.push_back(byte);
    } while (v);
    return b;
}

// A chunked payload over the given chunks: entries in order (key, value bytes), end key, chunks.
Buf chunked_payload(const std::vector<std::pair<int, Buf>>& entries,
                    const std::vector<Buf>& chunks) {
    Buf b;
    for (const auto& [key, value] : entries) {
        const Buf k = leb(static_cast<std::uint64_t>(key)), l = leb(value.size());
        b.insert(b.end(), k.begin(), k.end());
        b.insert(b.end(), l.begin(), l.end());
        b.insert(b.end(), value.begin(), value.end());
    }
    b.push_back(0);
    for (const Buf& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

Buf numbers(std::initializer_list<std::uint64_t> v) {
    Buf b;
    for (auto x : v) {
        Buf e = leb(x);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

TEST(Chunked, HeaderErrors) {
    using chunked::decompress_chunked;
    const Buf lz4_abc{0x01, 0x01, 0x09, 0x02, 0x01, 0x01, 0x03, 0x01, 0x08, 0x00,
                      0x80, 'a',  'b',  'c',  'd',  'e',  'f',  'g',  'h'};
    struct Case {
        Buf payload;
        std::uint32_t sample_size;
        std::uint64_t expected;
        std::string result;
    };
    const Buf one = numbers({1});
    const Case cases[] = {
        {lz4_abc, 1, 0, "abcdefgh"},
        {lz4_abc, 1, 8, "abcdefgh"},
        {lz4_abc, 1, 9, "decoded chunked data is 8 bytes, expected 9"},
        {lz4_abc, 1, 7, "chunked: chunk 0 decodes past the expected size"},
        {chunked_payload({{9, {}}}, {}), 1, 0, "chunked: header entry 9 is not supported"},
        {chunked_payload({{4, {2}}}, {}), 1, 0, "chunked: preprocessing 2 is not supported"},
        {chunked_payload({{4, {}}}, {}), 1, 0, "chunked: empty preprocessing entry"},
        {chunked_payload({{2, {}}}, {}), 1, 0, "chunked: empty codec entry"},
        {chunked_payload({{1, one}, {2, {3}}, {3, one}}, {}), 1, 0,
         "chunked: codec 3 is not supported"},
        {chunked_payload({{1, one}, {2, {3}}}, {}), 1, 0,
         "chunked: no decompressed sizes in the header"},
        {chunked_payload({{3, one}}, {}), 1, 0, "chunked: no chunk sizes in the header"},
        {chunked_payload({{1, one}, {3, numbers({2})}, {4, {1}}}, {}), 4, 0,
         "chunked: HiLo split of 4-byte samples is not supported"},
        {chunked_payload({{1, numbers({1, 1})}, {3, numbers({2})}, {4, {1}}}, {}), 2, 0,
         "chunked: HiLo split across 2 chunks is not supported"},
        {chunked_payload({{1, numbers({1, 1, 1})}, {3, numbers({1, 1, 1, 1})}}, {}), 1, 0,
         "chunked: 4 decompressed sizes for 3 chunks is not supported"},
        {Buf{0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 1, 0,
         "chunked: number in the header is too long"},
        {Buf{0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, 1, 0,
         "chunked: number in the header overflows"},
        {Buf{0x01, 0x80}, 1, 0, "chunked: header ends inside a number"},
        {Buf{0x01, 0x05, 0x01}, 1, 0, "chunked: header entry runs past the data"},
        {chunked_payload({{1, numbers({5})}, {3, numbers({5})}}, {{1, 2}}), 1, 0,
         "chunked: chunk 0 runs past the data"},
        {chunked_payload({{1, {}}, {3, one}}, {}), 1, 0, ""},
        {chunked_payload({{1, {}}, {3, one}}, {}), 1, 4,
         "decoded chunked data is 0 bytes, expected 4"},
        {chunked_payload({{1, numbers({2})}, {2, {1}}, {3, numbers({3})}}, {{0x10, 'a'}}), 1, 0,
         "chunked: chunk 0 decodes to 1 bytes, expected 3"},
        {chunked_payload({{1, numbers({4})}, {2, {1}}, {3, numbers({3})}, {4, {1}}},
                         {{0x30, 'a', 'b', 'c'}}),
         2, 0, "chunked: chunk 0 holds half a 16-bit sample"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(decompress_chunked(c.payload, c.sample_size, c.expected)), c.result);
}

TEST(Chunked, ZstdChunksSizeRulesAndHiLo) {
    using chunked::decompress_chunked;
    const Buf a = testing::sample_bytes(100, 1), b = testing::sample_bytes(100, 2),
              c = testing::sample_bytes(40, 3);
    const Buf za = zstd_of(a), zb = zstd_of(b), zc = zstd_of(c);
    Buf all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    const auto lens = numbers({za.size(), zb.size(), zc.size()});
    for (const Buf& sizes : {numbers({100, 100, 40}), numbers({100, 40})}) {
        auto r = decompress_chunked(chunked_payload({{1, lens}, {3, sizes}}, {za, zb, zc}), 1, 240);
        ASSERT_TRUE(r) << error_text(r);
        EXPECT_EQ(to_buf(r->span()), all);
    }
    const Buf split{'1', '2', '3', 'a', 'b', 'c'};
    const Buf zs = zstd_of(split);
    auto h = decompress_chunked(
        chunked_payload({{1, numbers({zs.size()})}, {3, numbers({6})}, {4, {1}}}, {zs}), 2, 6);
    ASSERT_TRUE(h) << error_text(h);
    EXPECT_EQ(to_buf(h->span()), (Buf{'1', 'a', '2', 'b', '3', 'c'}));
}

} // namespace
} // namespace tarnwhistle::codecs

#include "codecs/blosc.hpp"

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"
#include <zlib.h>

#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs::blosc {
namespace {

using testing::Buf;
using testing::error_text;
using testing::to_buf;

void put32(Buf& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Buf header(std::uint8_t flags, std::uint8_t type_size, std::uint32_t nbytes,
           std::uint32_t blocksize, std::uint32_t cbytes) {
    Buf b(16, 0);
    b[0] = 2;
    b[1] = 1;
    b[2] = flags;
    b[3] = type_size;
    put32(b, 4, nbytes);
    put32(b, 8, blocksize);
    put32(b, 12, cbytes);
    return b;
}

// One block of one split: header, the offset table, the split's length and bytes.
Buf one_split_chunk(std::uint8_t flags, std::uint8_t type_size, std::uint32_t nbytes,
                    const Buf& split) {
    Buf b = header(flags, type_size, nbytes, nbytes, 0);
    Buf offset(4);
    put32(offset, 0, 20);
    b.insert(b.end(), offset.begin(), offset.end());
    Buf len(4);
    put32(len, 0, static_cast<std::uint32_t>(split.size()));
    b.insert(b.end(), len.begin(), len.end());
    b.insert(b.end(), split.begin(), split.end());
    put32(b, 12, static_cast<std::uint32_t>(b.size()));
    return b;
}

TEST(Blosc, ContainerErrors) {
    Buf stored = header(0x02, 1, 10, 10, 26);
    for (int i = 0; i < 10; ++i)
        stored.push_back(static_cast<std::uint8_t>('0' + i));
    Buf stored_short = stored;
    put32(stored_short, 12, 25);
    Buf zlib_split{0x78, 0x9C, 0x07, 0x00};
    struct Case {
        Buf chunk;
        std::string result; // decoded text, or the error's message
    };
    const Case cases[] = {
        {Buf(15, 0), "blosc: 15 bytes is shorter than the 16-byte header"},
        {header(0, 1, 0, 0, 16), ""},
        {header(0, 1, 0x80000001u, 16, 16), "blosc: header declares 2147483649 decoded bytes"},
        {header(0, 1, 10, 16, 17),
         "blosc: header declares 17 compressed bytes, 16 present (truncated)"},
        {stored, "0123456789"},
        {stored_short, "blosc: stored (memcpyed) payload is truncated"},
        {header(0, 0, 10, 16, 16), "blosc: block size or type size is 0"},
        {header(0, 1, 10, 0x80000001u, 16), "blosc: header declares a 2147483649-byte block"},
        {header(0, 1, 10, 16, 16), "blosc: block offsets truncated"},
        // A 20-byte chunk cannot back 2 GiB of output: refused before anything is allocated.
        {[] {
             Buf b = header(0, 1, 0x80000000u, 0x80000000u, 20);
             b.resize(20);
             return b;
         }(),
         "blosc: header declares 2147483648 decoded bytes from 20 compressed bytes"},
        {[] {
             Buf b = header(0, 1, 4, 4, 22);
             b.resize(22);
             b[16] = 20;
             return b;
         }(),
         "blosc: split size truncated"},
        {one_split_chunk(6 << 5, 1, 8, {1, 2, 3}),
         "blosc: the unknown compressor inside Blosc is not decoded"},
        {one_split_chunk(7 << 5, 1, 3, {'x', 'y', 'z'}), "xyz"},
        {one_split_chunk(3 << 5, 1, 8, zlib_split), "zlib: corrupt deflate stream"},
        {one_split_chunk(0 << 5, 1, 4, {0x03, 'a', 'b'}), "blosc: malformed BloscLZ stream"},
        {one_split_chunk(0 << 5, 1, 5, {0x01, 'a', 'b'}),
         "blosc: block 0: split decoded to 2 bytes, expected 5"},
    };
    for (const Case& c : cases) {
        auto r = decompress_blosc(c.chunk);
        EXPECT_EQ(r ? std::string(r->span().begin(), r->span().end()) : r.error().message(),
                  c.result);
    }
    Buf past = one_split_chunk(0, 1, 8, {1, 2, 3});
    put32(past, 20, 100);
    EXPECT_EQ(error_text(decompress_blosc(past)), "blosc: block 0: split runs past the chunk");
}

TEST(Blosc, Shuffles) {
    Buf out(4);
    byte_unshuffle(2, Buf{'A', 'A', 'B', 'B'}, out);
    EXPECT_EQ(out, (Buf{'A', 'B', 'A', 'B'}));
    Buf twelve = testing::sample_bytes(24);
    Buf copy(24);
    bit_unshuffle(2, twelve, copy);
    EXPECT_EQ(copy, twelve);
    // Eight 1-byte elements: bit plane b holds bit b of each element.
    Buf planes{0xFF, 0x00, 0x01, 0, 0, 0, 0, 0x80};
    Buf elems(8);
    bit_unshuffle(1, planes, elems);
    EXPECT_EQ(elems, (Buf{0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x81}));
}

TEST(BloscLz, Table) {
    struct Case {
        Buf input;
        std::size_t expected;
        std::string result;
    };
    const Case cases[] = {
        {{0x02, 'a', 'b', 'c'}, 3, "abc"},
        {{0x00, 'a', 0x20, 0x00, 0x00, 'b'}, 5, "aaaab"},
        {{0x00, 'a', 0x20, 0x00}, 5, "blosc: malformed BloscLZ stream"},
        {{}, 0, ""},
        {{0x02, 'a', 'b'}, 3, "blosc: malformed BloscLZ stream"},
        {{0x00, 'a', 0x20, 0x01, 0x00, 'b'}, 5, "blosc: malformed BloscLZ stream"},
        // Length code 7 with extension bytes 255 and 1: 6 + 256 + 3 bytes.
        {{0x00, 'a', 0xE0, 0xFF, 0x01, 0x00}, 266, std::string(266, 'a')},
    };
    for (const Case& c : cases) {
        Buf out(c.expected);
        auto r = decompress_blosclz(c.input, out);
        EXPECT_EQ(r ? std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*r))
                    : r.error().message(),
                  c.result);
    }
}

TEST(Snappy, Table) {
    struct Case {
        Buf input;
        std::size_t expected;
        std::string result;
    };
    const Case cases[] = {
        {{0x03, 0x08, 'a', 'b', 'c'}, 3, "abc"},
        {{0x03, 0x08, 'a', 'b', 'c'}, 4, "snappy: declares 3 bytes, expected 4"},
        {{}, 0, "snappy: length truncated"},
        {{0x80}, 0, "snappy: length truncated"},
        {{0x80, 0x80, 0x80, 0x80, 0x80}, 0, "snappy: length overflows"},
        {{0x06, 0x00, 'a', 0x05, 0x01},
         6,
         "aaaaaa"}, // literal, then a 5-byte copy at offset 1 (1-byte form)
        {{0x06, 0x00, 'a', 0x12, 0x01, 0x00}, 6, "aaaaaa"},             // the 2-byte offset form
        {{0x06, 0x00, 'a', 0x13, 0x01, 0x00, 0x00, 0x00}, 6, "aaaaaa"}, // the 4-byte offset form
        {{0x03, 0x08, 'a'}, 3, "snappy: literal runs past the input"},
        {{0x03, 0x0C, 'a', 'b', 'c', 'd'}, 3, "snappy: literal runs past the declared length"},
        {{0x03, 0xF0}, 3, "snappy: literal length truncated"},
        {{0x03, 0x00, 'a', 0x01}, 3, "snappy: copy truncated"},
        {{0x05, 0x00, 'a', 0x01, 0x00}, 5, "snappy: back reference outside the output"},
        {{0x05, 0x00, 'a', 0x01, 0x02}, 5, "snappy: back reference outside the output"},
        {{0x03, 0x00, 'a'}, 3, "snappy: decoded 1 of 3 bytes"},
    };
    for (const Case& c : cases) {
        Buf out(c.expected);
        auto r = decompress_snappy(c.input, out);
        EXPECT_EQ(r ? std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*r))
                    : r.error().message(),
                  c.result);
    }
}

// Chunks written by python3-blosc (the reference C library) with every inner codec, both
// shuffles and several type and block sizes.
TEST(Blosc, ChunksFromTheReferenceLibrary) {
    TW_REQUIRE_ORACLE(testing::have_python_module("blosc"), "python3-blosc");
    testing::TempDir dir;
    const Buf raw = testing::sample_bytes(200000, 4);
    testing::write_file(dir.file("raw"), raw);
    ASSERT_TRUE(testing::run_python(
        dir, "import blosc\n"
             "d = open('" +
                 dir.file("raw") +
                 "','rb').read()\n"
                 "i = 0\n"
                 "for cname in ['blosclz', 'lz4', 'lz4hc', 'snappy', 'zlib', 'zstd']:\n"
                 "  for shuffle in [blosc.NOSHUFFLE, blosc.SHUFFLE, blosc.BITSHUFFLE]:\n"
                 "    for typesize, bs, n in [(1, 0, 200000), (2, 0, 200000), (4, 65536, 199999), "
                 "(8, 2048, 100000), (16, 0, 4096)]:\n"
                 "      blosc.set_blocksize(bs)\n"
                 "      open('" +
                 dir.file("") +
                 "c%d' % i, 'wb').write(blosc.compress(d[:n], typesize=typesize, clevel=5, "
                 "shuffle=shuffle, cname=cname))\n"
                 "      open('" +
                 dir.file("") +
                 "n%d' % i, 'w').write(str(n))\n"
                 "      i += 1\n"));
    for (int i = 0; i < 6 * 3 * 5; ++i) {
        const Buf chunk = testing::read_file(dir.file("c" + std::to_string(i)));
        const Buf n_text = testing::read_file(dir.file("n" + std::to_string(i)));
        const std::size_t n = std::stoul(std::string(n_text.begin(), n_text.end()));
        auto r = decompress_blosc(chunk);
        ASSERT_TRUE(r) << "chunk " << i << ": " << error_text(r);
        EXPECT_EQ(to_buf(r->span()), Buf(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n)))
            << "chunk " << i;
    }
}

} // namespace
} // namespace tarnwhistle::codecs::blosc

#include "codecs/lzma2.hpp"

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs::lzma {
namespace {

using testing::Buf;
using testing::error_text;
using testing::to_buf;

TEST(Lzma2, SmallStreamsAndTheirErrors) {
    struct Case {
        Buf input;
        std::uint64_t expected;
        std::string result; // decoded text, or the error message
        std::uint64_t consumed = 0;
    };
    const Case cases[] = {
        {{0x00}, 0, "", 1},
        {{0x00}, 10, "decoded lzma2 data is 0 bytes, expected 10"},
        {{}, 0, "lzma2: stream ends without its end byte"},
        {{0x01, 0x00, 0x02, 'a', 'b', 'c', 0x00, 0x99}, 0, "abc", 7},
        {{0x02, 0x00, 0x00, 'a', 0x00}, 0, "lzma2: first chunk does not reset the dictionary"},
        {{0x05}, 0, "lzma2: invalid chunk control byte 0x05"},
        {{0xE0, 0x00, 0x00, 0x00, 0x04, 225}, 0, "lzma2: invalid properties byte 0xe1"},
        {{0xE0, 0x00, 0x00, 0x00, 0x04, 13}, 0, "lzma2: lc + lp = 5 (LZMA2 allows at most 4)"},
        {{0x01, 0x00, 0x04, 'a', 'b', 'c', 'd', 'e', 0x00},
         3,
         "lzma2: decoded data exceeds the expected size"},
        {{0x01, 0x00, 0x03, 'a', 'b', 'c', 'd', 0x00},
         3,
         "decoded lzma2 data is 4 bytes, expected 3"},
        {{0x01, 0x00}, 0, "lzma2: chunk header truncated"},
        {{0x01, 0x00, 0x05, 'a'}, 0, "lzma2: uncompressed chunk truncated"},
        {{0xE0, 0x00, 0x00, 0x00}, 0, "lzma2: chunk header truncated"},
        {{0xE0, 0x00, 0x00, 0x00, 0x04}, 0, "lzma2: chunk properties truncated"},
        {{0x80, 0x00, 0x00, 0x00, 0x04}, 0, "lzma2: first chunk does not reset the dictionary"},
        {{0x01, 0x00, 0x00, 'a', 0xA0, 0x00, 0x00, 0x00, 0x04},
         0,
         "lzma2: state reset before any properties"},
        {{0x01, 0x00, 0x00, 'a', 0x80, 0x00, 0x00, 0x00, 0x04},
         0,
         "lzma2: LZMA chunk before any properties"},
        {{0xE0, 0x00, 0x00, 0x00, 0x04, 0x5D, 0, 0, 0}, 0, "lzma2: compressed chunk truncated"},
        {{0xE0, 0x00, 0x00, 0x00, 0x03, 0x5D, 0, 0, 0, 0},
         0,
         "lzma2: chunk shorter than the range coder's 5 initial bytes"},
        {{0xE0, 0x00, 0x00, 0x00, 0x04, 0x5D, 1, 0, 0, 0, 0},
         0,
         "lzma2: range coder does not start with a zero byte"},
        {{0xE0, 0x00, 0x00, 0x00, 0x04, 0x5D, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         "lzma2: range coder initial code is invalid"},
        {{0xE0, 0x00, 0x10, 0x00, 0x04, 0x5D, 0, 0, 0, 0, 0},
         0,
         "lzma2: compressed chunk ends early"},
    };
    for (const Case& c : cases) {
        auto r = decompress_lzma2(c.input, c.expected);
        if (r) {
            EXPECT_EQ(std::string(r->data.span().begin(), r->data.span().end()), c.result);
            EXPECT_EQ(r->consumed, c.consumed);
        } else {
            EXPECT_EQ(r.error().message(), c.result);
        }
    }
}

// Streams written by Python's lzma module (raw LZMA2) and by `xz --format=raw`.
TEST(Lzma2, StreamsFromIndependentEncoders) {
    TW_REQUIRE_ORACLE(testing::have_python_module("lzma"), "Python's lzma module");
    testing::TempDir dir;
    Buf raw = testing::sample_bytes(1 << 20, 11);
    for (std::size_t i = 0; i < 4096; ++i)
        raw[1000 + i] = static_cast<std::uint8_t>(i * 7); // literals
    testing::write_file(dir.file("raw"), raw);
    ASSERT_TRUE(testing::run_python(
        dir,
        "import lzma\n"
        "d = open('" +
            dir.file("raw") +
            "','rb').read()\n"
            "for name, props in [('a', dict(preset=6)), ('b', dict(preset=1, lc=0, lp=2, pb=0)),\n"
            "                    ('c', dict(preset=9, lc=4, lp=0, pb=4))]:\n"
            "    f = [dict(id=lzma.FILTER_LZMA2, **props)]\n"
            "    open('" +
            dir.file("") +
            "' + name, 'wb').write(lzma.compress(d, format=lzma.FORMAT_RAW, filters=f))\n"
            "open('" +
            dir.file("incompressible") +
            "','wb').write(lzma.compress(bytes(range(256))*3 + __import__('os').urandom(200000), "
            "format=lzma.FORMAT_RAW, filters=[dict(id=lzma.FILTER_LZMA2)]))\n"));
    for (const char* name : {"a", "b", "c"}) {
        const Buf z = testing::read_file(dir.file(name));
        auto r = decompress_lzma2(z, raw.size());
        ASSERT_TRUE(r) << name << ": " << error_text(r);
        EXPECT_EQ(to_buf(r->data.span()), raw) << name;
        EXPECT_EQ(r->consumed, z.size());
        Buf cut(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
        EXPECT_FALSE(decompress_lzma2(cut, 0)) << name;
    }
    auto stored = decompress_lzma2(testing::read_file(dir.file("incompressible")), 0);
    ASSERT_TRUE(stored) << error_text(stored);
    EXPECT_EQ(stored->data.size(), 768u + 200000u);

    TW_REQUIRE_ORACLE(testing::have_tool("xz"), "xz");
    ASSERT_TRUE(testing::run("xz --format=raw -c " + dir.file("raw") + " > " + dir.file("x")));
    auto x = decompress_lzma2(testing::read_file(dir.file("x")), 0);
    ASSERT_TRUE(x) << error_text(x);
    EXPECT_EQ(to_buf(x->data.span()), raw);
}

} // namespace
} // namespace tarnwhistle::codecs::lzma

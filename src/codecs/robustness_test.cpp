// Damaged inputs: every decoder, fed truncated and byte-flipped copies of a valid stream, answers
// a result or an error and never reads or writes out of bounds (the sanitizer build checks that).
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <functional>
#include <random>

#include "codecs/blosc.hpp"
#include "codecs/byte_codecs.hpp"
#include "codecs/image.hpp"
#include "codecs/jpeg.hpp"
#include "codecs/jpeg_test_encoder.hpp"
#include "codecs/lzma2.hpp"
#include "codecs/payloads.hpp"
#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs {
namespace {

using testing::Buf;

// Decodes and reports only whether it succeeded; the point is that it returns at all.
using Decoder = std::function<bool(const Buf&)>;

void damage(const std::string& name, const Buf& valid, const Decoder& decode) {
    ASSERT_TRUE(decode(valid)) << name << ": the undamaged input must decode";
    const std::size_t step = std::max<std::size_t>(1, valid.size() / 300);
    for (std::size_t n = 0; n < valid.size(); n += step)
        decode(Buf(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n)));
    std::mt19937 rng(12345);
    for (int i = 0; i < 400; ++i) {
        Buf b = valid;
        const int flips = 1 + i % 3;
        for (int f = 0; f < flips; ++f)
            b[rng() % b.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        decode(b);
    }
}

template <class R> bool ok(const R& r) {
    return static_cast<bool>(r);
}

TEST(Robustness, GeneralAndByteCodecs) {
    const Buf raw = testing::sample_bytes(20000, 3);
    uLongf zn = compressBound(static_cast<uLong>(raw.size()));
    Buf z(zn);
    compress2(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size()), 6);
    z.resize(zn);
    damage("zlib", z, [&](const Buf& b) { return ok(decompress_zlib(b, 0)); });
    Buf zs(ZSTD_compressBound(raw.size()));
    zs.resize(ZSTD_compress(zs.data(), zs.size(), raw.data(), raw.size(), 3));
    damage("zstd", zs, [&](const Buf& b) { return ok(decompress_zstd(b, raw.size())); });
    damage("zstd-upto", zs, [&](const Buf& b) { return ok(decompress_zstd_upto(b, 5000)); });
    damage("lz4", Buf{0x1F, 'a', 0x01, 0x00, 0x20, 0x50, 'b', 'c', 'd', 'e', 'f'},
           [&](const Buf& b) { return ok(decompress_lz4(b, 100)); });
    damage("lzf", Buf{0x02, 'a', 'b', 'c', 0xE0, 0x10, 0x02, 0x20, 0x01, 0x01, 'x', 'y'},
           [&](const Buf& b) { return ok(decompress_lzf(b, 0)); });
    damage("packbits", Buf{0x02, 'a', 'b', 'c', 0xF0, 'x', 0x80, 0x00, 'z'},
           [&](const Buf& b) { return ok(decode_packbits(b, 0)); });
}

TEST(Robustness, LzwLzma2AndContainers) {
    testing::TempDir dir;
    if (testing::have_tool("tiffcp")) {
        Buf strip;
        ASSERT_TRUE(
            testing::tiffcp_strip(dir, testing::sample_bytes(64 * 64, 8), 64, 64, "lzw", strip));
        damage("lzw", strip, [&](const Buf& b) { return ok(decompress_lzw(b, 0)); });
    }
    if (testing::have_python_module("lzma")) {
        testing::write_file(dir.file("raw"), testing::sample_bytes(30000, 4));
        ASSERT_TRUE(
            testing::run_python(dir, "import lzma\nd=open('" + dir.file("raw") +
                                         "','rb').read()\n"
                                         "open('" +
                                         dir.file("x") +
                                         "','wb').write(lzma.compress(d, format=lzma.FORMAT_RAW, "
                                         "filters=[dict(id=lzma.FILTER_LZMA2)]))\n"));
        damage("lzma2", testing::read_file(dir.file("x")),
               [&](const Buf& b) { return ok(lzma::decompress_lzma2(b, 0)); });
    }
    if (testing::have_python_module("blosc")) {
        testing::write_file(dir.file("raw"), testing::sample_bytes(30000, 5));
        ASSERT_TRUE(testing::run_python(
            dir, "import blosc\nd=open('" + dir.file("raw") +
                     "','rb').read()\n"
                     "for c in ['blosclz','lz4','snappy','zlib','zstd']:\n"
                     "  open('" +
                     dir.file("") +
                     "b.' + c,'wb').write(blosc.compress(d, typesize=4, cname=c, "
                     "shuffle=blosc.BITSHUFFLE if c == 'zstd' else blosc.SHUFFLE))\n"));
        for (const char* c : {"blosclz", "lz4", "snappy", "zlib", "zstd"})
            damage(std::string("blosc ") + c, testing::read_file(dir.file(std::string("b.") + c)),
                   [&](const Buf& b) { return ok(blosc::decompress_blosc(b)); });
    }
    Buf h5{0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 64, 0, 0, 0, 4, 0x10, 'a', 0x01, 0x00};
    h5.insert(h5.end(), {0, 0, 0, 5, 'v', 'w', 'x', 'y', 'z'});
    damage("hdf5-lz4", Buf{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 64, 0, 0, 0, 4, 0x10, 'a', 0x01, 0x00},
           [&](const Buf& b) { return ok(decompress_hdf5_lz4(b)); });
    damage("chunked",
           Buf{0x01, 0x01, 0x09, 0x02, 0x01, 0x01, 0x03, 0x01, 0x08, 0x00, 0x80, 'a', 'b', 'c', 'd',
               'e', 'f', 'g', 'h'},
           [&](const Buf& b) { return ok(chunked::decompress_chunked(b, 1, 0)); });
}

TEST(Robustness, JpegFamily) {
    testing::JpegEncodeOptions o;
    o.width = 40;
    o.height = 24;
    o.components = 3;
    o.restart_interval = 2;
    std::vector<std::uint16_t> pic;
    for (std::size_t i = 0; i < 40 * 24 * 3; ++i)
        pic.push_back(static_cast<std::uint16_t>((i * 37) % 4096));
    damage("jpeg 12-bit", testing::encode_jpeg(pic, o),
           [&](const Buf& b) { return ok(jpeg12::decode_jpeg(b, std::nullopt, 1 << 24, 0)); });
    o.precision = 8;
    for (auto& v : pic)
        v = static_cast<std::uint16_t>(v & 255);
    damage("jpeg 8-bit (libjpeg)", testing::encode_jpeg(pic, o),
           [&](const Buf& b) { return ok(jpeg12::decode_jpeg(b, std::nullopt, 1 << 24, 1)); });
    o.sof = 0xC3;
    o.precision = 16;
    o.components = 1;
    damage("jpeg lossless",
           testing::encode_jpeg(std::vector<std::uint16_t>(pic.begin(), pic.begin() + 960), o),
           [&](const Buf& b) { return ok(jpeg12::decode_jpeg(b, std::nullopt, 1 << 24, 0)); });

    testing::TempDir dir;
    std::string head = "P6\n48 40\n255\n";
    Buf ppm(head.begin(), head.end());
    for (int i = 0; i < 48 * 40 * 3; ++i)
        ppm.push_back(static_cast<std::uint8_t>((i * 7) ^ (i >> 5)));
    testing::write_file(dir.file("in.ppm"), ppm);
    if (testing::have_tool("opj_compress") && testing::run("opj_compress -i " + dir.file("in.ppm") +
                                                           " -o " + dir.file("a.jp2") + " -n 3"))
        damage("jpeg2000", testing::read_file(dir.file("a.jp2")),
               [&](const Buf& b) { return ok(j2k::decode_j2k(b, 1 << 24)); });
    if (testing::have_tool("cjxl") &&
        testing::run("cjxl " + dir.file("in.ppm") + " " + dir.file("a.jxl") + " -d 1"))
        damage("jpeg-xl", testing::read_file(dir.file("a.jxl")),
               [&](const Buf& b) { return ok(decode_jpeg_xl(b, 1 << 24)); });
    if (testing::have_tool("cwebp") &&
        testing::run("cwebp -quiet " + dir.file("in.ppm") + " -o " + dir.file("a.webp")))
        damage("webp", testing::read_file(dir.file("a.webp")),
               [&](const Buf& b) { return ok(webp::decode_webp(b, 1 << 24)); });
}

} // namespace
} // namespace tarnwhistle::codecs

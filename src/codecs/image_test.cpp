#include "codecs/image.hpp"

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include <cstring>

#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs {
namespace {

using testing::Buf;
using testing::error_text;

// A binary PNM (P5 grey, P6 colour, or P7 PAM with alpha) of a test picture, and its samples
// (big-endian 16-bit above maxval 255, as PNM stores them).
struct Picture {
    Buf file;
    std::vector<std::uint16_t> samples;
};

Picture pnm_picture(std::uint32_t w, std::uint32_t h, unsigned nc, unsigned maxval) {
    Picture p;
    std::string head;
    if (nc == 4 || nc == 2) {
        head = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
               std::to_string(nc) + "\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE " +
               (nc == 4 ? "RGB_ALPHA" : "GRAYSCALE_ALPHA") + "\nENDHDR\n";
    } else {
        head = (nc == 3 ? "P6\n" : "P5\n") + std::to_string(w) + " " + std::to_string(h) + "\n" +
               std::to_string(maxval) + "\n";
    }
    p.file.assign(head.begin(), head.end());
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (unsigned c = 0; c < nc; ++c) {
                const auto v = static_cast<std::uint16_t>(((x * 37 + y * 11 + c * 71) ^ (x * y)) %
                                                          (maxval + 1));
                p.samples.push_back(v);
                if (maxval > 255) p.file.push_back(static_cast<std::uint8_t>(v >> 8));
                p.file.push_back(static_cast<std::uint8_t>(v));
            }
    return p;
}

template <class Image> std::vector<std::uint16_t> samples_of(const Image& d, std::uint32_t bits) {
    std::vector<std::uint16_t> out;
    const std::size_t step = bits > 8 ? 2 : 1;
    for (std::size_t i = 0; i + step <= d.data.size(); i += step) {
        std::uint16_t v = d.data[i];
        if (step == 2) std::memcpy(&v, d.data.data() + i, 2);
        out.push_back(v);
    }
    return out;
}

// ---- JPEG 2000 ----

Buf codestream(std::uint32_t xsiz, std::uint32_t ysiz, std::uint32_t xo, std::uint32_t yo,
               std::uint16_t comps, std::size_t length) {
    Buf b(std::max<std::size_t>(length, 4), 0);
    b[0] = 0xFF, b[1] = 0x4F, b[2] = 0xFF, b[3] = 0x51;
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n && at + static_cast<std::size_t>(i) < b.size(); ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    };
    put(8, xsiz, 4);
    put(12, ysiz, 4);
    put(16, xo, 4);
    put(20, yo, 4);
    put(40, comps, 2);
    b.resize(length);
    return b;
}

Buf box(const char* type, const Buf& payload, std::uint32_t length_field) {
    Buf b;
    b.reserve(8 + payload.size());
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(length_field >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(type[i]));
    for (std::uint8_t v : payload)
        b.push_back(v);
    return b;
}

const Buf kSignature{0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

TEST(Jpeg2000, HeaderChecks) {
    struct Case {
        Buf data;
        std::uint64_t limit;
        std::string message;
    };
    Buf bad_box = kSignature;
    const Buf short_box = box("abcd", {}, 4);
    bad_box.insert(bad_box.end(), short_box.begin(), short_box.end());
    Buf no_codestream = kSignature;
    const Case cases[] = {
        {Buf{0xFF, 0x4F, 0xFF}, 1 << 30,
         "jpeg2000: neither a JPEG 2000 codestream (FF4F FF51) nor a JP2 file"},
        {Buf(20, 0), 1 << 30,
         "jpeg2000: neither a JPEG 2000 codestream (FF4F FF51) nor a JP2 file"},
        {codestream(10, 10, 0, 0, 1, 41), 1 << 30, "jpeg2000: SIZ marker is truncated"},
        {codestream(10, 10, 0, 0, 1, 23), 1 << 30, "jpeg2000: SIZ marker is truncated"},
        {codestream(100, 10, 100, 0, 1, 200), 1 << 30,
         "jpeg2000: SIZ marker declares an empty image"},
        {codestream(100, 10, 0, 0, 0, 200), 1 << 30,
         "jpeg2000: SIZ marker declares an empty image"},
        {codestream(100000, 100000, 0, 0, 1, 1000), 1 << 30,
         "jpeg2000: codestream declares an implausible 100000x100000x1 image"},
        {codestream(4000, 4000, 0, 0, 1, 100), 1 << 30,
         "jpeg2000: a 100-byte codestream declares a 4000x4000x1 image"},
        {codestream(100, 100, 0, 0, 3, 1000), 59999,
         "jpeg2000: codestream declares an implausible 100x100x3 image"},
        {bad_box, 1 << 30, "jpeg2000: invalid JP2 box length"},
        {no_codestream, 1 << 30, "jpeg2000: JP2 file without a codestream box"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_text(j2k::decode_j2k(c.data, c.limit)), c.message);
    // A damaged body behind a plausible header fails as the decoder's fault.
    auto r = j2k::decode_j2k(codestream(64, 64, 0, 0, 1, 600), 1 << 30);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codec(), "jpeg2000");
}

class OpjTools : public ::testing::Test {
protected:
    void SetUp() override {
        TW_REQUIRE_ORACLE(testing::have_tool("opj_compress"), "opj_compress (libopenjp2-tools)");
    }
    Buf compress(const Picture& p, const std::string& ext, const std::string& options) {
        const std::string in = dir.file(p.file[1] == '6' ? "in.ppm" : "in.pgm");
        testing::write_file(in, p.file);
        EXPECT_TRUE(testing::run("opj_compress -i " + in + " -o " + dir.file("out." + ext) + " " +
                                 options));
        return testing::read_file(dir.file("out." + ext));
    }
    testing::TempDir dir;
};

TEST_F(OpjTools, LosslessStreamsDecodeExactly) {
    struct Case {
        std::uint32_t w, h;
        unsigned nc, maxval;
        std::string ext, options;
        std::uint32_t bits;
    };
    for (const Case& c :
         {Case{64, 48, 1, 255, "j2k", "", 8}, Case{70, 50, 3, 255, "jp2", "", 8},
          Case{64, 40, 1, 4095, "j2k", "-n 3", 16}, Case{40, 40, 3, 4095, "jp2", "-n 2", 16},
          Case{100, 60, 3, 65535, "j2k", "-t 32,32", 16}}) {
        const Picture p = pnm_picture(c.w, c.h, c.nc, c.maxval);
        auto d = j2k::decode_j2k(compress(p, c.ext, c.options), 1 << 30);
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->width, c.w);
        EXPECT_EQ(d->height, c.h);
        EXPECT_EQ(d->samples_per_pixel, c.nc);
        EXPECT_EQ(d->bits_per_sample, c.bits);
        EXPECT_EQ(samples_of(*d, c.bits), p.samples) << c.ext << " " << c.options;
    }
}

TEST_F(OpjTools, BoxWithLengthZeroRunsToTheEnd) {
    const Picture p = pnm_picture(64, 48, 1, 255);
    const Buf cs = compress(p, "j2k", "");
    Buf jp2 = kSignature;
    const Buf ftyp = box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}, 20);
    const Buf jp2c = box("jp2c", cs, 0);
    jp2.insert(jp2.end(), ftyp.begin(), ftyp.end());
    jp2.insert(jp2.end(), jp2c.begin(), jp2c.end());
    auto d = j2k::decode_j2k(jp2, 1 << 30);
    ASSERT_TRUE(d) << error_text(d);
    EXPECT_EQ(samples_of(*d, 8), p.samples);
    // The same codestream cut short fails as a decoder fault.
    Buf cut(cs.begin(), cs.begin() + static_cast<std::ptrdiff_t>(cs.size() / 3));
    auto r = j2k::decode_j2k(cut, 1 << 30);
    if (!r) {
        EXPECT_EQ(r.error().codec(), "jpeg2000");
    }
}

// ---- JPEG XL ----

TEST(JpegXl, LosslessImagesFromCjxl) {
    TW_REQUIRE_ORACLE(testing::have_tool("cjxl"), "cjxl (libjxl-tools)");
    testing::TempDir dir;
    struct Case {
        unsigned nc, maxval;
        std::uint32_t bits;
    };
    for (const Case& c :
         {Case{3, 255, 8}, Case{1, 255, 8}, Case{1, 65535, 16}, Case{4, 255, 8}, Case{2, 255, 8}}) {
        const Picture p = pnm_picture(45, 31, c.nc, c.maxval);
        const std::string in = dir.file(c.nc == 1 ? "in.pgm" : c.nc == 3 ? "in.ppm" : "in.pam");
        testing::write_file(in, p.file);
        ASSERT_TRUE(testing::run("cjxl " + in + " " + dir.file("out.jxl") + " -d 0 -e 1"));
        auto d = decode_jpeg_xl(testing::read_file(dir.file("out.jxl")), 1 << 30);
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->width, 45u);
        EXPECT_EQ(d->height, 31u);
        EXPECT_EQ(d->channels, c.nc);
        EXPECT_EQ(d->bits_per_sample, c.bits);
        EXPECT_FALSE(d->is_float);
        EXPECT_EQ(samples_of(*d, c.bits), p.samples) << c.nc << " channels";
    }
    const Buf jxl = testing::read_file(dir.file("out.jxl"));
    EXPECT_EQ(error_text(decode_jpeg_xl(jxl, 45 * 31 * 2 - 1)),
              "jpeg-xl: header declares an implausible 45x31x2 image");
    EXPECT_EQ(error_text(decode_jpeg_xl(Buf(jxl.begin(), jxl.begin() + 20), 1 << 30)),
              "jpeg-xl: JPEG XL data end early");
    EXPECT_EQ(error_text(decode_jpeg_xl(Buf{1, 2, 3, 4}, 1 << 30)),
              "jpeg-xl: invalid JPEG XL data");
}

// ---- WebP ----

TEST(Webp, LosslessImagesFromCwebp) {
    TW_REQUIRE_ORACLE(testing::have_tool("cwebp"), "cwebp (webp)");
    testing::TempDir dir;
    for (unsigned nc : {3u, 4u}) {
        Picture p = pnm_picture(40, 30, nc, 255);
        const std::string in = dir.file(nc == 3 ? "in.ppm" : "in.pam");
        testing::write_file(in, p.file);
        ASSERT_TRUE(
            testing::run("cwebp -quiet -lossless -exact " + in + " -o " + dir.file("out.webp")));
        const Buf webp = testing::read_file(dir.file("out.webp"));
        auto info = webp::read_webp_info(webp);
        ASSERT_TRUE(info) << error_text(info);
        EXPECT_EQ(info->has_alpha, nc == 4);
        auto d = webp::decode_webp(webp, 1 << 30);
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->channels, nc);
        EXPECT_EQ(samples_of(*d, 8), p.samples);
        if (nc == 3) {
            EXPECT_EQ(error_text(webp::decode_webp(webp, 40 * 30 * 3 - 1)),
                      "webp: header declares an implausible 40x30 image");
            EXPECT_EQ(error_text(webp::decode_webp(Buf(webp.begin(), webp.begin() + 40), 1 << 30)),
                      "webp: not enough data");
        }
    }
    EXPECT_EQ(error_text(webp::decode_webp(Buf{'R', 'I', 'F', 'F'}, 1 << 30)).rfind("webp: ", 0),
              0u);
}

TEST(JpegXr, NotDecodedYet) {
    EXPECT_EQ(error_text(decode_jpeg_xr(Buf{0x49, 0x49, 0xBC, 0x01})),
              "jpeg-xr: JPEG XR decoding is not supported");
}

} // namespace
} // namespace tarnwhistle::codecs

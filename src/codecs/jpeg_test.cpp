#include "codecs/jpeg.hpp"

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include <cstring>

#include "codecs/jpeg_test_encoder.hpp"
#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs {
namespace {

using testing::Buf;
using testing::error_text;
using testing::JpegEncodeOptions;

// A smooth test picture with some edges: c selects the channel.
std::uint16_t picture(std::size_t x, std::size_t y, unsigned c, unsigned bits) {
    const double maxv = (1 << bits) - 1;
    double v = 0.5 + 0.35 * std::sin(0.09 * x + 0.7 * c) * std::cos(0.05 * y) +
               ((x / 16 + y / 16) % 2 ? 0.1 : -0.1);
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * maxv);
}

std::vector<std::uint16_t> make_picture(std::uint32_t w, std::uint32_t h, unsigned nc,
                                        unsigned bits) {
    std::vector<std::uint16_t> s;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (unsigned c = 0; c < nc; ++c)
                s.push_back(picture(x, y, c, bits));
    return s;
}

std::uint32_t sample_at(const DecodedJpeg& d, std::size_t i) {
    if (d.bits_per_sample == 16) {
        std::uint16_t v;
        std::memcpy(&v, d.data.data() + 2 * i, 2);
        return v;
    }
    return d.data[i];
}

int max_difference(const DecodedJpeg& d, const std::vector<std::uint16_t>& expected) {
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(
            worst, std::abs(static_cast<int>(sample_at(d, i)) - static_cast<int>(expected[i])));
    return worst;
}

// ---- The 8-bit route against libjpeg-turbo's own tools ----

Buf pnm(std::uint32_t w, std::uint32_t h, unsigned nc) {
    const std::string head =
        (nc == 3 ? "P6\n" : "P5\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Buf b(head.begin(), head.end());
    for (auto v : make_picture(w, h, nc, 8))
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// The samples of a binary PNM file written by djpeg.
Buf pnm_samples(const Buf& file, std::uint32_t& w, std::uint32_t& h) {
    std::size_t pos = 0;
    auto token = [&] {
        while (pos < file.size() && std::isspace(file[pos]))
            ++pos;
        std::string t;
        while (pos < file.size() && !std::isspace(file[pos]))
            t.push_back(static_cast<char>(file[pos++]));
        return t;
    };
    token();
    w = static_cast<std::uint32_t>(std::stoul(token()));
    h = static_cast<std::uint32_t>(std::stoul(token()));
    token();
    return Buf(file.begin() + static_cast<std::ptrdiff_t>(pos + 1), file.end());
}

class LibjpegTools : public ::testing::Test {
protected:
    void SetUp() override {
        TW_REQUIRE_ORACLE(testing::have_tool("cjpeg") && testing::have_tool("djpeg"),
                          "cjpeg/djpeg (libjpeg-turbo-progs)");
    }
    // Compresses a test picture with cjpeg and the given options.
    Buf cjpeg(std::uint32_t w, std::uint32_t h, unsigned nc, const std::string& options) {
        testing::write_file(dir.file("in.pnm"), pnm(w, h, nc));
        EXPECT_TRUE(testing::run("cjpeg " + options + " -outfile " + dir.file("a.jpg") + " " +
                                 dir.file("in.pnm")));
        return testing::read_file(dir.file("a.jpg"));
    }
    Buf djpeg(const Buf& jpeg, const std::string& options, std::uint32_t& w, std::uint32_t& h) {
        testing::write_file(dir.file("b.jpg"), jpeg);
        EXPECT_TRUE(testing::run("djpeg -pnm " + options + " -outfile " + dir.file("b.pnm") + " " +
                                 dir.file("b.jpg")));
        return pnm_samples(testing::read_file(dir.file("b.pnm")), w, h);
    }
    testing::TempDir dir;
};

TEST_F(LibjpegTools, DecodesExactlyAsDjpeg) {
    struct Case {
        std::uint32_t w, h;
        unsigned nc;
        std::string cjpeg_options;
        std::uint32_t reduction;
        std::string djpeg_options;
    };
    const Case cases[] = {
        {64, 48, 3, "-quality 90", 0, ""},
        {61, 47, 3, "-quality 75 -progressive", 0, ""},
        {50, 30, 1, "-quality 85", 0, ""},
        {1000, 600, 3, "-quality 80", 3, "-scale 1/8"},
        {999, 601, 3, "-quality 80 -sample 1x1", 1, "-scale 1/2"},
        {99, 61, 1, "-quality 80 -restart 2", 2, "-scale 1/4"},
    };
    for (const Case& c : cases) {
        const Buf jpeg = cjpeg(c.w, c.h, c.nc, c.cjpeg_options);
        std::uint32_t w = 0, h = 0;
        const Buf expected = djpeg(jpeg, c.djpeg_options, w, h);
        auto d = jpeg12::decode_jpeg(jpeg, std::nullopt, 1 << 30, c.reduction);
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->width, w);
        EXPECT_EQ(d->height, h);
        EXPECT_EQ(d->samples_per_pixel, c.nc);
        EXPECT_EQ(d->bits_per_sample, 8u);
        EXPECT_EQ(testing::to_buf(d->data.span()), expected) << c.cjpeg_options;
    }
    auto reduced =
        jpeg12::decode_jpeg(cjpeg(1000, 600, 3, "-quality 60"), std::nullopt, 1 << 30, 3);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->width, 125u);
    EXPECT_EQ(reduced->height, 75u);
}

TEST_F(LibjpegTools, SizeLimitAndColourForcing) {
    const Buf jpeg = cjpeg(640, 480, 3, "-quality 90");
    EXPECT_EQ(error_text(jpeg12::decode_jpeg(jpeg, std::nullopt, 921599, 0)),
              "jpeg: frame header declares 640 x 480 pixels (921600 bytes decoded)");
    EXPECT_TRUE(jpeg12::decode_jpeg(jpeg, std::nullopt, 921600, 0));

    // A flat red picture: with ycbcr false the stored Y, Cb, Cr come back unconverted.
    std::string head = "P6\n16 16\n255\n";
    Buf red(head.begin(), head.end());
    for (int i = 0; i < 256; ++i)
        red.insert(red.end(), {200, 50, 50});
    testing::write_file(dir.file("red.ppm"), red);
    ASSERT_TRUE(testing::run("cjpeg -quality 100 -outfile " + dir.file("red.jpg") + " " +
                             dir.file("red.ppm")));
    const Buf red_jpeg = testing::read_file(dir.file("red.jpg"));
    auto raw = jpeg12::decode_jpeg(red_jpeg, false, 1 << 30, 0);
    ASSERT_TRUE(raw) << error_text(raw);
    EXPECT_NEAR(raw->data[0], 95, 2);
    EXPECT_NEAR(raw->data[1], 103, 2);
    EXPECT_NEAR(raw->data[2], 203, 2);
    auto rgb = jpeg12::decode_jpeg(red_jpeg, std::nullopt, 1 << 30, 0);
    ASSERT_TRUE(rgb);
    EXPECT_NEAR(rgb->data[0], 200, 2);
    EXPECT_NEAR(rgb->data[1], 50, 2);
}

TEST_F(LibjpegTools, OurSequentialDecoderAgreesWithDjpeg) {
    // 8-bit grey and non-subsampled colour streams from cjpeg, decoded by our DCT decoder.
    for (unsigned nc : {1u, 3u}) {
        const Buf jpeg = cjpeg(67, 45, nc, "-quality 92 -sample 1x1 -restart 1");
        std::uint32_t w = 0, h = 0;
        const Buf expected = djpeg(jpeg, "", w, h);
        auto d = jpeg12::decode_12bit(jpeg, std::nullopt, 1 << 30);
        ASSERT_TRUE(d) << error_text(d);
        ASSERT_EQ(d->data.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(d->data[i] - expected[i]));
        EXPECT_LE(worst, 2) << nc << " components";
    }
}

TEST(Jpeg, CmykStreamsAreRefused) {
    JpegEncodeOptions o;
    o.precision = 8;
    o.width = 16;
    o.height = 16;
    o.components = 4;
    o.adobe_transform = 0;
    const Buf cmyk = testing::encode_jpeg(make_picture(16, 16, 4, 8), o);
    EXPECT_EQ(error_text(jpeg12::decode_jpeg(cmyk, std::nullopt, 1 << 30, 0)),
              "jpeg: CMYK JPEG streams are not supported");
}

// ---- The 12-bit decoder, against the test encoder ----

TEST(Jpeg12, DecodesItsOwnEncoderStreams) {
    struct Case {
        std::uint32_t w, h;
        unsigned nc;
        std::uint16_t restart;
    };
    for (const Case& c :
         {Case{100, 50, 1, 0}, Case{37, 21, 3, 0}, Case{40, 24, 1, 4}, Case{1, 1, 1, 0}}) {
        JpegEncodeOptions o;
        o.width = c.w;
        o.height = c.h;
        o.components = c.nc;
        o.restart_interval = c.restart;
        o.ids = {'R', 'G', 'B'};
        const auto pic = make_picture(c.w, c.h, c.nc, 12);
        auto d = jpeg12::decode_jpeg(testing::encode_jpeg(pic, o), std::nullopt, 1 << 30, 0);
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->width, c.w);
        EXPECT_EQ(d->height, c.h);
        EXPECT_EQ(d->samples_per_pixel, c.nc);
        EXPECT_EQ(d->bits_per_sample, 16u);
        EXPECT_EQ(d->data.size(), std::size_t{c.w} * c.h * c.nc * 2);
        EXPECT_LE(max_difference(*d, pic), 1);
    }
}

TEST(Jpeg12, EightBitStreamsMatchLibjpeg) {
    // The same 8-bit stream through libjpeg-turbo and through our decoder.
    JpegEncodeOptions o;
    o.precision = 8;
    o.width = 45;
    o.height = 33;
    o.components = 3;
    o.quant = 4;
    o.jfif = true;
    const Buf jpeg = testing::encode_jpeg(make_picture(45, 33, 3, 8), o);
    auto ours = jpeg12::decode_12bit(jpeg, std::nullopt, 1 << 30);
    auto theirs = jpeg12::decode_jpeg(jpeg, std::nullopt, 1 << 30, 0);
    ASSERT_TRUE(ours) << error_text(ours);
    ASSERT_TRUE(theirs) << error_text(theirs);
    int worst = 0;
    for (std::size_t i = 0; i < ours->data.size(); ++i)
        worst = std::max(worst, std::abs(ours->data[i] - theirs->data[i]));
    EXPECT_LE(worst, 2);
}

TEST(Jpeg12, ColourRuleAndRestartNumbers) {
    JpegEncodeOptions o;
    o.width = 16;
    o.height = 16;
    o.components = 3;
    o.jfif = true;
    std::vector<std::uint16_t> flat;
    for (int i = 0; i < 256; ++i)
        flat.insert(flat.end(), {1500, 2048, 2048 + 400});
    const Buf jfif = testing::encode_jpeg(flat, o);
    auto converted = jpeg12::decode_jpeg(jfif, std::nullopt, 1 << 30, 0);
    ASSERT_TRUE(converted);
    EXPECT_NEAR(sample_at(*converted, 0), 1500 + 561, 2); // R = Y + 1.402 (Cr - 2048)
    auto stored = jpeg12::decode_jpeg(jfif, false, 1 << 30, 0);
    ASSERT_TRUE(stored);
    EXPECT_NEAR(sample_at(*stored, 2), 2448, 1);

    o.jfif = false;
    o.ids = {'R', 'G', 'B'};
    auto rgb = jpeg12::decode_jpeg(testing::encode_jpeg(flat, o), std::nullopt, 1 << 30, 0);
    ASSERT_TRUE(rgb);
    EXPECT_NEAR(sample_at(*rgb, 0), 1500, 1);

    // RST3 where RST0 is due still decodes: the restart number is not checked.
    o.restart_interval = 1;
    Buf stream = testing::encode_jpeg(flat, o);
    for (std::size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xD0) stream[i + 1] = 0xD3;
    EXPECT_TRUE(jpeg12::decode_jpeg(stream, std::nullopt, 1 << 30, 0));
}

TEST(Jpeg12, AllZeroBlocksAndMissingQuantTable) {
    // Replace the table slot of the single component by 2: no DQT defines it.
    JpegEncodeOptions o;
    o.width = 8;
    o.height = 8;
    Buf stream = testing::encode_jpeg(make_picture(8, 8, 1, 12), o);
    for (std::size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
            stream[i + 4 + 8] = 2; // Tq of component 0
            break;
        }
    auto d = jpeg12::decode_jpeg(stream, std::nullopt, 1 << 30, 0);
    ASSERT_TRUE(d) << error_text(d);
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(sample_at(*d, i), 2048u);
}

// Finds the first segment with the given marker; answers the offset of its FF.
std::size_t find_marker(const Buf& s, std::uint8_t m) {
    for (std::size_t i = 2; i + 1 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == m) return i;
    return s.size();
}

TEST(Jpeg12, ErrorTable) {
    JpegEncodeOptions base;
    base.width = 16;
    base.height = 16;
    const Buf good = testing::encode_jpeg(make_picture(16, 16, 1, 12), base);
    const std::size_t sof = find_marker(good, 0xC0);
    const std::size_t sos = find_marker(good, 0xDA);
    const std::size_t dht = find_marker(good, 0xC4);
    auto with = [&](auto change) {
        Buf s = good;
        change(s);
        return s;
    };
    auto encoded = [&](auto change) {
        JpegEncodeOptions o = base;
        change(o);
        return testing::encode_jpeg(make_picture(o.width, o.height, o.components, 12), o);
    };
    struct Case {
        Buf stream;
        std::string message;
    };
    const Buf header_only(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sos));
    const Case cases[] = {
        // Damage after the frame header (damage before it hides the frame from the header reader).
        {with([&](Buf& s) { s.insert(s.begin() + static_cast<std::ptrdiff_t>(dht), 0x00); }),
         "jpeg: expected a marker at byte " + std::to_string(dht)},
        {with([&](Buf& s) { s.resize(dht + 1); }), "jpeg: truncated marker"},
        {with([&](Buf& s) { s.resize(dht + 3); }), "jpeg: truncated segment length"},
        {with([&](Buf& s) { s.resize(dht + 8); }), "jpeg: segment runs past the end of the stream"},
        {with([&](Buf& s) { s.resize(sof + 1); }),
         "jpeg: no frame header (SOF) before the first scan"},
        {with([&](Buf& s) {
             s[sof + 5] = 0;
             s[sof + 6] = 0;
         }),
         "jpeg: a frame height set by a DNL marker is not supported"},
        {with([&](Buf& s) {
             s[sof + 7] = 0;
             s[sof + 8] = 0;
         }),
         "jpeg: frame width 0"},
        {with([&](Buf& s) { s[sof + 11] = 0x51; }), "jpeg: invalid component specification"},
        {with([&](Buf& s) { s[sof + 12] = 4; }), "jpeg: invalid component specification"},
        {encoded([](JpegEncodeOptions& o) { o.components = 2; }),
         "jpeg: a 2-component 12-bit stream is not supported"},
        {encoded([](JpegEncodeOptions& o) { o.sof = 0xC2; }),
         "jpeg: 12-bit JPEG frame type SOF2 (only sequential Huffman frames are decoded) is not "
         "supported"},
        {encoded([](JpegEncodeOptions& o) { o.sof = 0xC3; }),
         "jpeg: 12-bit JPEG frame type SOF3 (only sequential Huffman frames are decoded) is not "
         "supported"},
        {encoded([](JpegEncodeOptions& o) {
             o.components = 3;
             o.sampling = 0x22;
         }),
         ""}, // equal factors are fine
        {with([&](Buf& s) { s[dht + 4] = 0x24; }), "jpeg: invalid Huffman table header"},
        {with([&](Buf& s) {
             s[dht + 5] = 3;
             s[dht + 9] = 13;
         }),
         "jpeg: Huffman table code lengths overflow"},
        {with([&](Buf& s) { s[dht + 9] = 200; }), "jpeg: truncated Huffman table"},
        {with([&](Buf& s) { s[sos + 5] = 9; }), "jpeg: scan names an unknown component"},
        {with([&](Buf& s) { s[sos + 6] = 0x04; }), "jpeg: invalid Huffman table selector"},
        {with([&](Buf& s) { s[sos + 6] = 0x11; }), "jpeg: scan uses an undefined DC table"},
        {with([&](Buf& s) { s[sos + 6] = 0x01; }), "jpeg: scan uses an undefined AC table"},
        {with([&](Buf& s) { s[sos + 8] = 62; }), "jpeg: sequential scan with spectral selection"},
        {with([&](Buf& s) { s.resize(s.size() - 2); }), ""}, // no EOI: decoded
        {[&] {
             Buf s = header_only;
             s.insert(s.end(), {0xFF, 0xD9});
             return s;
         }(),
         "jpeg: no scan"},
        {header_only, "jpeg: stream ends before its first scan"},
        {encoded([](JpegEncodeOptions& o) {
             o.restart_interval = 1;
             o.width = 64;
         }),
         ""},
    };
    for (const Case& c : cases) {
        auto r = jpeg12::decode_12bit(c.stream, std::nullopt, 1 << 30);
        EXPECT_EQ(r ? std::string() : r.error().message(), c.message);
    }
    // Chroma subsampling, a missing restart marker, a huge frame, a DC category of 17.
    JpegEncodeOptions sub = base;
    sub.components = 3;
    Buf s = testing::encode_jpeg(make_picture(16, 16, 3, 12), sub);
    s[find_marker(s, 0xC0) + 11] = 0x22;
    EXPECT_EQ(error_text(jpeg12::decode_12bit(s, std::nullopt, 1 << 30)),
              "jpeg: 12-bit JPEG with chroma subsampling is not supported");
    JpegEncodeOptions rst = base;
    rst.restart_interval = 1;
    Buf no_rst = testing::encode_jpeg(make_picture(16, 16, 1, 12), rst);
    for (std::size_t i = 0; i + 1 < no_rst.size(); ++i)
        if (no_rst[i] == 0xFF && no_rst[i + 1] >= 0xD0 && no_rst[i + 1] <= 0xD7)
            no_rst[i + 1] = 0x00;
    EXPECT_EQ(error_text(jpeg12::decode_12bit(no_rst, std::nullopt, 1 << 30)),
              "jpeg: restart marker missing");
    EXPECT_EQ(error_text(jpeg12::decode_12bit(good, std::nullopt, 16 * 16 * 2 - 1)),
              "jpeg: frame header declares 16 x 16 pixels (512 bytes decoded)");
    EXPECT_EQ(error_text(jpeg12::decode_12bit(Buf{0xFF, 0xD9}, std::nullopt, 1 << 30)),
              "jpeg: stream lacks an SOI marker");
    // A DC table whose first 5-bit code stands for symbol 17.
    Buf dc17 = good;
    for (int i = 0; i < 16; ++i)
        dc17[dht + 4 + 1 + 16 + static_cast<std::size_t>(i)] = 17;
    EXPECT_EQ(error_text(jpeg12::decode_12bit(dc17, std::nullopt, 1 << 30)),
              "jpeg: magnitude category 17");
    // A truncated scan still decodes: zero bits fill the rest.
    Buf cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sos + 20));
    EXPECT_TRUE(jpeg12::decode_12bit(cut, std::nullopt, 1 << 30));
}

TEST(Jpeg, EntryPointRoutesAndReductions) {
    JpegEncodeOptions o;
    o.width = 16;
    o.height = 16;
    const Buf twelve = testing::encode_jpeg(make_picture(16, 16, 1, 12), o);
    EXPECT_EQ(error_text(jpeg12::decode_jpeg(twelve, std::nullopt, 1 << 30, 4)),
              "jpeg: reduction 1/16 (at most 1/8)");
    EXPECT_EQ(error_text(jpeg12::decode_jpeg(twelve, std::nullopt, 1 << 30, 2)),
              "jpeg: reduced-size decoding of a 12-bit stream");
    // A stray byte before the frame header hides the 12-bit frame: libjpeg refuses it.
    Buf stray = twelve;
    stray.insert(stray.begin() + 2, 0x00);
    auto r = jpeg12::decode_jpeg(stray, std::nullopt, 1 << 30, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codec(), "jpeg");
    EXPECT_EQ(r.error().kind(), CodecErrorKind::Corrupt);
    EXPECT_FALSE(jpeg12::decode_jpeg(Buf{}, std::nullopt, 1 << 30, 0));
    EXPECT_FALSE(jpeg12::decode_jpeg(Buf{0xFF, 0xD8, 0xFF}, std::nullopt, 1 << 30, 0));
}

TEST(Jpeg, LosslessStreams) {
    struct Case {
        unsigned bits, nc, predictor, pt;
        std::uint16_t restart;
    };
    for (const Case& c :
         {Case{16, 1, 1, 0, 0}, Case{16, 1, 7, 0, 0}, Case{8, 1, 4, 0, 0}, Case{10, 1, 5, 0, 0},
          Case{8, 3, 6, 0, 0}, Case{14, 1, 2, 2, 0}, Case{16, 1, 3, 0, 33}}) {
        JpegEncodeOptions o;
        o.sof = 0xC3;
        o.precision = c.bits;
        o.width = 33;
        o.height = 20;
        o.components = c.nc;
        o.predictor = c.predictor;
        o.point_transform = c.pt;
        o.restart_interval = c.restart;
        o.ids = {'R', 'G', 'B'};
        auto pic = make_picture(33, 20, c.nc, c.bits);
        if (c.bits == 16) pic[5] = 0, pic[6] = 65535; // a difference of 32768 or more
        for (auto& v : pic)
            v = static_cast<std::uint16_t>((v >> c.pt) << c.pt);
        auto d = jpeg12::decode_jpeg(testing::encode_jpeg(pic, o), std::nullopt, 1 << 30, 0);
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->bits_per_sample, c.bits > 8 ? 16u : 8u);
        EXPECT_EQ(d->samples_per_pixel, c.nc);
        EXPECT_EQ(max_difference(*d, pic), 0) << c.bits << " bits, predictor " << c.predictor;
    }
}

// Where a stream's entropy-coded data begins: just after its (first) scan header.
std::size_t entropy_start(const Buf& s) {
    for (std::size_t i = 2; i + 3 < s.size(); ++i) {
        if (s[i] == 0xFF && s[i + 1] == 0xDA) return i + 2 + ((s[i + 2] << 8) | s[i + 3]);
    }
    return s.size();
}

TEST(Jpeg, DataThatEndsEarlyIsNeverACleanImage) {
    // Each route (our 12-bit DCT decoder, libjpeg-turbo for 8 bits, our lossless decoder) says
    // when its coded data ran out before the image was complete, with or without the EOI that
    // a TIFF reader appends; a complete stream, also one missing only its EOI, is clean.
    struct Route {
        const char* name;
        unsigned precision;
        std::uint8_t sof;
        std::uint16_t restart;
    };
    for (const Route& r : {Route{"12-bit", 12, 0xC0, 0}, Route{"12-bit, restarts", 12, 0xC0, 4},
                           Route{"8-bit", 8, 0xC0, 0}, Route{"lossless", 16, 0xC3, 0}}) {
        JpegEncodeOptions o;
        o.precision = r.precision;
        o.sof = r.sof;
        o.width = 64;
        o.height = 48;
        o.restart_interval = r.restart;
        const Buf whole = testing::encode_jpeg(make_picture(64, 48, 1, r.precision), o);
        const std::size_t start = entropy_start(whole);
        const Buf no_eoi(whole.begin(), whole.end() - 2);
        const Buf cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(start + 40));
        Buf cut_eoi = cut;
        cut_eoi.insert(cut_eoi.end(), {0xFF, 0xD9});
        using Expect = std::pair<const Buf*, bool>;
        for (const auto& [stream, early] : {Expect{&whole, false}, Expect{&no_eoi, false},
                                            Expect{&cut, true}, Expect{&cut_eoi, true}}) {
            auto d = jpeg12::decode_jpeg(*stream, std::nullopt, 1 << 30, 0);
            ASSERT_TRUE(d) << r.name << ": " << error_text(d);
            EXPECT_EQ(d->data_ended_early, early) << r.name << ", " << stream->size() << " bytes";
            EXPECT_EQ((std::pair{d->width, d->height}), (std::pair{64u, 48u})) << r.name;
        }
    }
}

TEST(Jpeg, AFewBytesDoNotDecodeToALargeCleanImage) {
    // A frame header declaring 2000 x 2000 pixels over a few bytes of coded data: the decoders
    // stop where the data ends and say so.
    for (const std::uint8_t sof : {std::uint8_t{0xC0}, std::uint8_t{0xC3}}) {
        JpegEncodeOptions o;
        o.sof = sof;
        o.precision = sof == 0xC3 ? 16 : 12;
        o.width = 8;
        o.height = 8;
        Buf s = testing::encode_jpeg(make_picture(8, 8, 1, o.precision), o);
        s.resize(entropy_start(s) + 2);
        s.insert(s.end(), {0xFF, 0xD9});
        for (std::size_t i = 2; i + 8 < s.size(); ++i) {
            if (s[i] == 0xFF && s[i + 1] == sof) {
                s[i + 5] = 0x07, s[i + 6] = 0xD0, s[i + 7] = 0x07, s[i + 8] = 0xD0;
                break;
            }
        }
        auto d = jpeg12::decode_jpeg(s, std::nullopt, 1 << 30, 0);
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->width, 2000u);
        EXPECT_TRUE(d->data_ended_early) << int{sof};
    }
}

TEST(Jpeg, LosslessYcbcrIsConvertedExactly) {
    // Lossless samples come back exactly, so the colour rule's rounding shows: with Y = 100,
    // Cb - 128 = -1 and Cr - 128 = 100, R = Y + floor(140.2 + 0.5), G = Y + floor(0.344 - 71.414
    // + 0.5) and B = Y + floor(-1.772 + 0.5).
    JpegEncodeOptions o;
    o.sof = 0xC3;
    o.precision = 8;
    o.width = 5;
    o.height = 3;
    o.components = 3;
    o.predictor = 1;
    std::vector<std::uint16_t> flat;
    for (int i = 0; i < 15; ++i)
        flat.insert(flat.end(), {100, 127, 228});
    const Buf stream = testing::encode_jpeg(flat, o);
    auto d = jpeg12::decode_jpeg(stream, std::nullopt, 1 << 30, 0);
    ASSERT_TRUE(d) << error_text(d);
    ASSERT_EQ(d->data.size(), 45u);
    EXPECT_EQ(sample_at(*d, 42), 240u);
    EXPECT_EQ(sample_at(*d, 43), 29u);
    EXPECT_EQ(sample_at(*d, 44), 98u);
    auto stored = jpeg12::decode_jpeg(stream, false, 1 << 30, 0);
    ASSERT_TRUE(stored) << error_text(stored);
    EXPECT_EQ(max_difference(*stored, flat), 0);
}

TEST(Jpeg, HeaderReaderAndTablesJoin) {
    JpegEncodeOptions o;
    o.precision = 8;
    o.width = 16;
    o.height = 16;
    o.components = 3;
    o.jfif = true;
    o.adobe_transform = 1;
    o.sampling = 0x11;
    const Buf full = testing::encode_jpeg(make_picture(16, 16, 3, 8), o);
    auto h = jpeg12::read_jpeg_header(full, std::nullopt);
    ASSERT_TRUE(h) << error_text(h);
    EXPECT_TRUE(h->jfif);
    EXPECT_EQ(h->adobe_transform, 1);
    EXPECT_EQ(h->frame_type, 0);
    EXPECT_EQ(h->precision, 8);
    EXPECT_EQ(h->component_ids, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(jpeg12::header_says_ycbcr(*h), true);

    // Split the stream into TIFF-style tables (SOI, DQT, DHT, EOI) and an image (SOI, rest).
    const std::size_t sof = find_marker(full, 0xC0);
    const std::size_t dqt = find_marker(full, 0xDB);
    Buf tables{0xFF, 0xD8};
    tables.insert(tables.end(), full.begin() + static_cast<std::ptrdiff_t>(dqt),
                  full.begin() + static_cast<std::ptrdiff_t>(sof));
    tables.insert(tables.end(), {0xFF, 0xD9});
    Buf image{0xFF, 0xD8};
    image.insert(image.end(), full.begin() + static_cast<std::ptrdiff_t>(sof), full.end());
    auto th = jpeg12::read_jpeg_header(image, tables);
    ASSERT_TRUE(th) << error_text(th);
    EXPECT_EQ(th->component_ids.size(), 3u);
    EXPECT_EQ(error_text(jpeg12::read_jpeg_header(tables, std::nullopt)),
              "jpeg: no frame header (SOF) before the first scan");
    EXPECT_EQ(error_text(jpeg12::read_jpeg_header(Buf{0x00, 0x00}, std::nullopt)),
              "jpeg: stream lacks an SOI marker");

    auto joined = decode_jpeg_with_tables(image, tables, std::nullopt, 1 << 30);
    auto whole = jpeg12::decode_jpeg(full, std::nullopt, 1 << 30, 0);
    ASSERT_TRUE(joined) << error_text(joined);
    ASSERT_TRUE(whole);
    EXPECT_EQ(testing::to_buf(joined->data.span()), testing::to_buf(whole->data.span()));
    Buf no_eoi(tables.begin(), tables.end() - 2);
    EXPECT_TRUE(decode_jpeg_with_tables(image, no_eoi, std::nullopt, 1 << 30));
    EXPECT_TRUE(decode_jpeg_with_tables(full, Buf{0xFF, 0xD8, 0xFF}, std::nullopt, 1 << 30));
    EXPECT_EQ(error_text(decode_jpeg_with_tables(image, Buf{0, 0, 0, 0}, std::nullopt, 1 << 30)),
              "jpeg: JPEG tables or image stream lack an SOI marker");
}

} // namespace
} // namespace tarnwhistle::codecs

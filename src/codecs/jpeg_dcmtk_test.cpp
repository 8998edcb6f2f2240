// 12-bit and lossless JPEG streams written by an independent encoder: DCMTK's dcmcjpeg (its own
// IJG-derived 12-bit and lossless codecs), which wraps them in DICOM files. The tests build the
// DICOM input with dump2dcm, take the JPEG stream out of the encapsulated pixel data, and compare
// with the original samples (lossless) or with DCMTK's own decoding (lossy).
#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include <cstring>

#include "codecs/jpeg.hpp"
#include "codecs/test_support.hpp"

namespace tarnwhistle::codecs {
namespace {

using testing::Buf;
using testing::error_text;

class Dcmtk : public ::testing::Test {
protected:
    void SetUp() override {
        TW_REQUIRE_ORACLE(testing::have_tool("dump2dcm") && testing::have_tool("dcmcjpeg") &&
                              testing::have_tool("dcmdjpeg"),
                          "dump2dcm/dcmcjpeg/dcmdjpeg (dcmtk)");
    }

    // Writes a little-endian monochrome DICOM file of 16-bit words holding `bits` bits.
    void write_dicom(const std::vector<std::uint16_t>& samples, unsigned bits) {
        Buf raw;
        for (auto v : samples)
            raw.insert(raw.end(),
                       {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        testing::write_file(dir.file("pix.raw"), raw);
        const std::string dump =
            "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [1.2.3.4]\n"
            "(0008,0060) CS [OT]\n(0020,000d) UI [1.2.3]\n(0020,000e) UI [1.2.3.1]\n"
            "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US " +
            std::to_string(kH) + "\n(0028,0011) US " + std::to_string(kW) +
            "\n(0028,0100) US 16\n(0028,0101) US " + std::to_string(bits) + "\n(0028,0102) US " +
            std::to_string(bits - 1) +
            "\n(0028,0103) US 0\n(7fe0,0010) OW =" + dir.file("pix.raw") + "\n";
        const std::string dump_path = dir.file("in.dump");
        testing::write_file(dump_path, Buf(dump.begin(), dump.end()));
        ASSERT_TRUE(testing::run("dump2dcm +E " + dump_path + " " + dir.file("in.dcm")));
    }

    // The JPEG stream inside an encapsulated DICOM file (one frame, one fragment).
    static Buf jpeg_of(const Buf& dcm) {
        std::size_t start = dcm.size(), end = 0;
        for (std::size_t i = 0; i + 3 < dcm.size(); ++i)
            if (dcm[i] == 0xE0 && dcm[i + 1] == 0x7F && dcm[i + 2] == 0x10 && dcm[i + 3] == 0x00)
                start = i;
        for (std::size_t i = start; i + 2 < dcm.size(); ++i)
            if (dcm[i] == 0xFF && dcm[i + 1] == 0xD8 && dcm[i + 2] == 0xFF) {
                start = i;
                break;
            }
        for (std::size_t i = start; i + 1 < dcm.size(); ++i)
            if (dcm[i] == 0xFF && dcm[i + 1] == 0xD9) end = i + 2;
        return end > start ? Buf(dcm.begin() + static_cast<std::ptrdiff_t>(start),
                                 dcm.begin() + static_cast<std::ptrdiff_t>(end))
                           : Buf();
    }

    // Encodes in.dcm with the given dcmcjpeg options; answers the JPEG stream.
    Buf encode(const std::string& options) {
        EXPECT_TRUE(testing::run("dcmcjpeg " + options + " " + dir.file("in.dcm") + " " +
                                 dir.file("out.dcm")));
        return jpeg_of(testing::read_file(dir.file("out.dcm")));
    }

    // DCMTK's own decoding of out.dcm: the 16-bit words at the end of the decompressed file.
    std::vector<std::uint16_t> dcmtk_decoded() {
        EXPECT_TRUE(testing::run("dcmdjpeg " + dir.file("out.dcm") + " " + dir.file("back.dcm")));
        const Buf back = testing::read_file(dir.file("back.dcm"));
        std::vector<std::uint16_t> out(kW * kH);
        std::memcpy(out.data(), back.data() + back.size() - out.size() * 2, out.size() * 2);
        return out;
    }

    static std::vector<std::uint16_t> picture(unsigned bits) {
        std::vector<std::uint16_t> s;
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x)
                s.push_back(
                    static_cast<std::uint16_t>(((x * 37 + y * 53) ^ (x * y)) % (1u << bits)));
        return s;
    }

    static std::vector<std::uint16_t> samples_of(const DecodedJpeg& d) {
        std::vector<std::uint16_t> out(d.data.size() / 2);
        std::memcpy(out.data(), d.data.data(), out.size() * 2);
        return out;
    }

    static constexpr unsigned kW = 61, kH = 45;
    testing::TempDir dir;
};

TEST_F(Dcmtk, TwelveBitExtendedSequential) {
    write_dicom(picture(12), 12);
    for (const char* quality : {"+q 95", "+q 60"}) {
        const Buf jpeg = encode(std::string("+ee ") + quality);
        ASSERT_FALSE(jpeg.empty());
        auto d = jpeg12::decode_jpeg(jpeg, std::nullopt, 1 << 30, 0);
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->width, kW);
        EXPECT_EQ(d->height, kH);
        EXPECT_EQ(d->bits_per_sample, 16u);
        const auto ours = samples_of(*d);
        const auto theirs = dcmtk_decoded();
        int worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - theirs[i]));
        EXPECT_LE(worst, 2)
            << quality; // their integer inverse DCT against our double-precision one
    }
}

TEST_F(Dcmtk, LosslessAllPredictors) {
    for (unsigned bits : {12u, 16u}) {
        const auto pic = picture(bits);
        write_dicom(pic, bits);
        for (unsigned sv = 1; sv <= 7; ++sv) {
            const Buf jpeg = encode("+el +sv " + std::to_string(sv));
            ASSERT_FALSE(jpeg.empty());
            auto d = jpeg12::decode_jpeg(jpeg, std::nullopt, 1 << 30, 0);
            // A lossless frame of precision 12 would take the 12-bit route, which refuses lossless
            // frames; DCMTK writes 12-bit data into frames of its word size.
            auto header = jpeg12::read_jpeg_header(jpeg, std::nullopt);
            ASSERT_TRUE(header) << error_text(header);
            EXPECT_EQ(header->frame_type, 3);
            if (header->precision == 12) {
                EXPECT_EQ(error_text(d),
                          "jpeg: 12-bit JPEG frame type SOF3 (only sequential Huffman frames are "
                          "decoded) is not supported");
                continue;
            }
            ASSERT_TRUE(d) << error_text(d);
            EXPECT_EQ(samples_of(*d), pic) << "predictor " << sv;
        }
    }
    // Point transform: the low bits are dropped by the encoder and come back as zeros.
    write_dicom(picture(16), 16);
    auto d = jpeg12::decode_jpeg(encode("+el +sv 1 +pt 3"), std::nullopt, 1 << 30, 0);
    ASSERT_TRUE(d) << error_text(d);
    auto expected = picture(16);
    for (auto& v : expected)
        v = static_cast<std::uint16_t>(v & ~7u);
    EXPECT_EQ(samples_of(*d), expected);
}

} // namespace
} // namespace tarnwhistle::codecs

// The JPEG entry point: route choice, reduction and the tables join.
#include <fmt/format.h>

#include "codecs/jpeg.hpp"
#include "codecs/jpeg8.hpp"
#include "codecs/jpeg_huffman.hpp"
#include "codecs/jpeg_stream.hpp"

namespace tarnwhistle::codecs {
namespace jpeg12 {
namespace {

struct FirstFrame {
    std::uint8_t marker = 0;
    std::uint8_t precision = 0;
};

// The first frame header of the stream, found by the route walk; nothing when the walk stops.
std::optional<FirstFrame> first_frame(ByteSpan s) {
    const std::size_t n = s.size();
    if (n <= 2 || s[0] != 0xFF || s[1] != 0xD8) return std::nullopt;
    std::size_t pos = 2;
    while (pos < n) {
        if (s[pos] != 0xFF || pos + 1 >= n) return std::nullopt;
        const std::uint8_t m = s[pos + 1];
        if (const std::size_t skip = standalone_marker_length(m)) {
            pos += skip;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return std::nullopt;
        if (pos + 4 > n) return std::nullopt;
        if (is_frame_marker(m)) {
            if (pos + 4 >= n) return std::nullopt;
            return FirstFrame{m, s[pos + 4]};
        }
        pos += 2 + ((std::size_t{s[pos + 2]} << 8) | s[pos + 3]);
    }
    return std::nullopt;
}

} // namespace

CodecResult<DecodedJpeg> decode_jpeg(ByteSpan data, Ycbcr ycbcr, std::uint64_t max_bytes,
                                     std::uint32_t reduction) {
    if (reduction > 3) {
        const unsigned exponent = std::min<std::uint32_t>(reduction, 63);
        return codec_fail(
            jpeg_fault(fmt::format("reduction 1/{} (at most 1/8)", std::uint64_t{1} << exponent)));
    }
    const auto frame = first_frame(data);
    if (frame && frame->precision == 12) {
        if (reduction != 0)
            return codec_fail(jpeg_fault("reduced-size decoding of a 12-bit stream"));
        return decode_12bit(data, ycbcr, max_bytes);
    }
    // libjpeg-turbo 2.1 has no lossless mode: those frames go to our decoder.
    if (frame && frame->marker == 0xC3) {
        if (reduction != 0)
            return codec_fail(jpeg_fault("reduced-size decoding of a lossless stream"));
        return decode_lossless(data, ycbcr, max_bytes);
    }
    return decode_with_libjpeg(data, ycbcr, max_bytes, reduction);
}

} // namespace jpeg12

CodecResult<DecodedJpeg> decode_jpeg_with_tables(ByteSpan image, std::optional<ByteSpan> tables,
                                                 Ycbcr ycbcr, std::uint64_t max_bytes) {
    const std::uint64_t limit = std::min<std::uint64_t>(max_bytes, std::uint64_t{1} << 30);
    if (!tables || tables->size() < 4 || image.size() < 2)
        return jpeg12::decode_jpeg(image, ycbcr, limit, 0);
    const ByteSpan t = *tables;
    if (t[0] != 0xFF || t[1] != 0xD8 || image[0] != 0xFF || image[1] != 0xD8)
        return codec_fail(jpeg12::jpeg_fault("JPEG tables or image stream lack an SOI marker"));
    const std::size_t keep =
        (t[t.size() - 2] == 0xFF && t[t.size() - 1] == 0xD9) ? t.size() - 2 : t.size();
    std::vector<std::uint8_t> joined;
    joined.reserve(keep + image.size() - 2);
    joined.insert(joined.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(keep));
    joined.insert(joined.end(), image.begin() + 2, image.end());
    return jpeg12::decode_jpeg(joined, ycbcr, limit, 0);
}

} // namespace tarnwhistle::codecs

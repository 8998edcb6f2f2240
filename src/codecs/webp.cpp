// WebP through libwebp, into RGB or RGBA.
#include <fmt/format.h>
#include <webp/decode.h>

#include "codecs/image.hpp"

namespace tarnwhistle::codecs::webp {
namespace {

constexpr std::string_view kCodec = "webp";

const char* status_text(VP8StatusCode s) {
    switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
        return "decoding suspended";
    case VP8_STATUS_USER_ABORT:
        return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "not enough data";
    default:
        return "unknown error";
    }
}

} // namespace

CodecResult<WebpInfo> read_webp_info(ByteSpan data) {
    WebPBitstreamFeatures f;
    const VP8StatusCode s = WebPGetFeatures(data.data(), data.size(), &f);
    if (s != VP8_STATUS_OK) return codec_fail(CodecError::corrupt(kCodec, status_text(s)));
    return WebpInfo{static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height),
                    f.has_alpha != 0};
}

CodecResult<DecodedImage> decode_webp(ByteSpan data, std::uint64_t limit) {
    auto info = read_webp_info(data);
    if (!info) return codec_fail(std::move(info).error());
    const std::uint64_t n = info->has_alpha ? 4 : 3;
    const std::uint64_t bytes = n * info->width * info->height;
    if (bytes > std::min<std::uint64_t>(limit, kUndeclaredCeiling))
        return codec_fail(
            CodecError::corrupt(kCodec, fmt::format("header declares an implausible {}x{} image",
                                                    info->width, info->height)));
    auto buf = core::Bytes::zeroed(static_cast<std::size_t>(bytes));
    if (!buf) return codec_fail(CodecError::corrupt(kCodec, "cannot allocate the image"));
    const int stride = static_cast<int>(n * info->width);
    const std::uint8_t* ok =
        info->has_alpha
            ? WebPDecodeRGBAInto(data.data(), data.size(), buf->data(), buf->size(), stride)
            : WebPDecodeRGBInto(data.data(), data.size(), buf->data(), buf->size(), stride);
    if (ok == nullptr) {
        WebPDecoderConfig config;
        const VP8StatusCode s = WebPInitDecoderConfig(&config)
                                    ? WebPDecode(data.data(), data.size(), &config)
                                    : VP8_STATUS_INVALID_PARAM;
        WebPFreeDecBuffer(&config.output);
        return codec_fail(CodecError::corrupt(
            kCodec, status_text(s == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : s)));
    }
    DecodedImage out;
    out.data = std::move(*buf);
    out.width = info->width;
    out.height = info->height;
    out.channels = static_cast<std::uint32_t>(n);
    out.bits_per_sample = 8;
    return out;
}

} // namespace tarnwhistle::codecs::webp

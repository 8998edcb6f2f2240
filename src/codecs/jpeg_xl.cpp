// JPEG XL through libjxl: colour channels into one interleaved buffer, extra channels into their
// own planes, then interleaved together.
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <jxl/decode.h>

#include "codecs/image.hpp"

namespace tarnwhistle::codecs {
namespace {

constexpr std::string_view kCodec = "jpeg-xl";

CodecError fault(std::string detail) {
    return CodecError::corrupt(kCodec, std::move(detail));
}

struct JxlDecoderHandle {
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    ~JxlDecoderHandle() {
        if (dec) JxlDecoderDestroy(dec);
    }
};

} // namespace

CodecResult<DecodedImage> decode_jpeg_xl(ByteSpan data, std::uint64_t limit) {
    JxlDecoderHandle h;
    if (h.dec == nullptr) return codec_fail(fault("cannot start the decoder"));
    JxlDecoder* dec = h.dec;
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
        return codec_fail(fault("cannot start the decoder"));
    if (JxlDecoderSetInput(dec, data.data(), data.size()) != JXL_DEC_SUCCESS)
        return codec_fail(fault("cannot read the input"));
    // The input is left open: a truncated stream then asks for more instead of failing vaguely.

    JxlBasicInfo info{};
    JxlPixelFormat format{};
    std::size_t bytes_per_sample = 0, color = 0, extra = 0;
    std::uint64_t w = 0, hgt = 0;
    core::Bytes main_buf;
    std::vector<core::Bytes> extra_bufs;
    bool is_float = false;
    std::uint32_t bits = 0;
    for (;;) {
        const JxlDecoderStatus st = JxlDecoderProcessInput(dec);
        if (st == JXL_DEC_ERROR) return codec_fail(fault("invalid JPEG XL data"));
        if (st == JXL_DEC_NEED_MORE_INPUT) return codec_fail(fault("JPEG XL data end early"));
        if (st == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
                return codec_fail(fault("invalid basic info"));
            w = info.xsize;
            hgt = info.ysize;
            color = info.num_color_channels;
            extra = info.num_extra_channels;
            bits = info.bits_per_sample;
            if (info.exponent_bits_per_sample > 0) {
                if (bits > 32)
                    return codec_fail(
                        CodecError::unsupported(kCodec, fmt::format("{} bits per sample", bits)));
                is_float = true;
                bytes_per_sample = 4;
                format.data_type = JXL_TYPE_FLOAT;
                bits = 32;
            } else if (bits <= 8) {
                bytes_per_sample = 1;
                format.data_type = JXL_TYPE_UINT8;
                bits = 8;
            } else if (bits <= 16) {
                bytes_per_sample = 2;
                format.data_type = JXL_TYPE_UINT16;
                bits = 16;
            } else {
                return codec_fail(
                    CodecError::unsupported(kCodec, fmt::format("{} bits per sample", bits)));
            }
            const std::uint64_t channels = color + extra;
            std::uint64_t total = 0;
            if (__builtin_mul_overflow(w, hgt, &total) ||
                __builtin_mul_overflow(total, bytes_per_sample * channels, &total) || total > limit)
                return codec_fail(fault(fmt::format("header declares an implausible {}x{}x{} image",
                                                    w, hgt, channels)));
            format.num_channels = static_cast<std::uint32_t>(color);
            format.endianness = JXL_NATIVE_ENDIAN;
            format.align = 0;
        } else if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t size = 0;
            if (JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS)
                return codec_fail(fault("invalid image format"));
            auto buf = core::Bytes::zeroed(size);
            if (!buf) return codec_fail(fault("cannot allocate the image"));
            main_buf = std::move(*buf);
            if (JxlDecoderSetImageOutBuffer(dec, &format, main_buf.data(), main_buf.size()) !=
                JXL_DEC_SUCCESS)
                return codec_fail(fault("invalid image format"));
            JxlPixelFormat one = format;
            one.num_channels = 1;
            extra_bufs.clear();
            for (std::uint32_t e = 0; e < extra; ++e) {
                std::size_t esize = 0;
                if (JxlDecoderExtraChannelBufferSize(dec, &one, &esize, e) != JXL_DEC_SUCCESS)
                    return codec_fail(fault("invalid extra channel"));
                auto eb = core::Bytes::zeroed(esize);
                if (!eb) return codec_fail(fault("cannot allocate the image"));
                extra_bufs.push_back(std::move(*eb));
                if (JxlDecoderSetExtraChannelBuffer(dec, &one, extra_bufs.back().data(), esize,
                                                    e) != JXL_DEC_SUCCESS)
                    return codec_fail(fault("invalid extra channel"));
            }
        } else if (st == JXL_DEC_FULL_IMAGE) {
            break; // the first frame is the image
        } else if (st == JXL_DEC_SUCCESS) {
            return codec_fail(fault("stream holds no image"));
        }
    }
    DecodedImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(hgt);
    out.channels = static_cast<std::uint32_t>(color + extra);
    out.bits_per_sample = bits;
    out.is_float = is_float;
    if (extra == 0) {
        out.data = std::move(main_buf);
        return out;
    }
    const std::size_t pixels = static_cast<std::size_t>(w * hgt);
    const std::size_t nc = color + extra;
    auto merged = core::Bytes::zeroed(pixels * nc * bytes_per_sample);
    if (!merged) return codec_fail(fault("cannot allocate the image"));
    for (std::size_t p = 0; p < pixels; ++p) {
        std::uint8_t* dst = merged->data() + p * nc * bytes_per_sample;
        std::memcpy(dst, main_buf.data() + p * color * bytes_per_sample, color * bytes_per_sample);
        for (std::size_t e = 0; e < extra; ++e)
            std::memcpy(dst + (color + e) * bytes_per_sample,
                        extra_bufs[e].data() + p * bytes_per_sample, bytes_per_sample);
    }
    out.data = std::move(*merged);
    return out;
}

CodecResult<DecodedImage> decode_jpeg_xr(ByteSpan) {
    return codec_fail(CodecError::unsupported("jpeg-xr", "JPEG XR decoding"));
}

} // namespace tarnwhistle::codecs

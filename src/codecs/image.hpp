#pragma once
// Image decoders beyond JPEG: JPEG 2000, JPEG XL, WebP, and the JPEG XR dispatch.

#include <cstdint>

#include "codecs/general.hpp"
#include "codecs/jpeg.hpp"

namespace tarnwhistle::codecs {

// A decoded image: interleaved samples, rows top to bottom, native byte order; a sample takes
// ceil(bits_per_sample / 8) bytes.
struct DecodedImage {
    core::Bytes data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits_per_sample = 0;
    bool is_float = false;
};

namespace j2k {

// One JPEG 2000 image, a bare codestream or a JP2 file, into 8- or 16-bit samples. `limit` is the
// most bytes the caller accepts for the decoded image; the size header is checked against it and
// against the codestream's length before anything is decoded.
[[nodiscard]] CodecResult<DecodedJpeg> decode_j2k(ByteSpan data, std::uint64_t limit);

} // namespace j2k

// A JPEG XL codestream or container. Channels are the colour channels plus the extra channels;
// integer samples become 8 or 16 bits, floating-point samples 32-bit floats.
[[nodiscard]] CodecResult<DecodedImage> decode_jpeg_xl(ByteSpan data, std::uint64_t limit);

// JPEG XR is not decoded yet: every call answers the unsupported error of codec "jpeg-xr".
[[nodiscard]] CodecResult<DecodedImage> decode_jpeg_xr(ByteSpan data);

namespace webp {

struct WebpInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_alpha = false;
};

// The container header: size and whether the image has alpha.
[[nodiscard]] CodecResult<WebpInfo> read_webp_info(ByteSpan data);

// Decodes into 8-bit RGB (3 channels) or RGBA (4 channels, when the image has alpha); the
// decoded size is checked against min(limit, 1 GiB) first.
[[nodiscard]] CodecResult<DecodedImage> decode_webp(ByteSpan data, std::uint64_t limit);

} // namespace webp
} // namespace tarnwhistle::codecs

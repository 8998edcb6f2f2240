// Old-style JPEG, LERC, WebP and JPEG XL chunks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "codecs/general.hpp"
#include "codecs/image.hpp"
#include "codecs/jpeg.hpp"
#include "core/checked_math.hpp"
#include "tiff/chunk.hpp"
#include "tiff/sample_type.hpp"

namespace tarnwhistle::tiff::chunk_codecs {

namespace {

constexpr std::string_view kFormat = "tiff";
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::string_view kLercHint =
    "LERC decoding is off in this build: the available LERC decoder is not robust against "
    "malformed or broken files. Convert the file with GDAL (gdal_translate -co COMPRESS=DEFLATE) "
    "to read it.";

core::Error image_codec_error(const std::string& name, std::uint64_t index, std::uint64_t offset,
                              const codecs::CodecError& error) {
    switch (error.kind()) {
    case codecs::CodecErrorKind::NotCompiled:
        return core::error::unsupported_error(fmt::format("{} chunks", name), kLercHint, kFormat);
    case codecs::CodecErrorKind::Unsupported:
        return core::error::unsupported_error(
            fmt::format("{} chunk {}: {}", name, index, error.text()),
            "This codestream uses a feature the decoder does not implement.", kFormat);
    default:
        return core::error::corrupt_error(
            kFormat, fmt::format("chunk {}: {}", index, error.message()), offset);
    }
}

struct Image {
    core::Bytes data;
    std::uint64_t width = 0, height = 0, channels = 0, bits = 0;
    bool is_float = false;
};

core::Result<core::Bytes> fit(const PageLayout& page, const ChunkGeometry& g, std::uint64_t offset,
                              Image img, std::uint64_t expected) {
    const bool page_float = page.sample_format == 3;
    if (img.channels != g.samples || (img.bits + 7) / 8 != g.bytes_per_sample ||
        img.is_float != page_float)
        return core::fail(core::error::corrupt_error(
            kFormat,
            fmt::format("chunk {}: decodes to {} {}-bit {} samples per pixel, the page declares {} "
                        "{}-bit {}",
                        g.index, img.channels, img.bits, img.is_float ? "float" : "integer",
                        g.samples, page.bits_per_sample, page_float ? "float" : "integer"),
            offset));
    return decode::fit_to_chunk(std::move(img.data), img.width, img.height, g, expected);
}

constexpr std::string_view kJpegEndedEarly =
    "JPEG data ends before the image is complete (truncated or damaged entropy-coded data)";

Image from_jpeg(codecs::DecodedJpeg j) {
    return Image{std::move(j.data),   j.width,           j.height,
                 j.samples_per_pixel, j.bits_per_sample, false};
}

core::Result<Image> old_jpeg(const PageLayout& page, const JpegTables& tables,
                             const ChunkGeometry& g, std::uint64_t offset,
                             std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    const std::string name = "old-jpeg";
    const bool ycbcr = page.photometric == 6;
    auto fail_with = [&](std::string detail) {
        return core::fail(image_codec_error(
            name, g.index, offset, codecs::CodecError::corrupt("old-jpeg", std::move(detail))));
    };
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        auto d = codecs::jpeg12::decode_jpeg(bytes, ycbcr, std::min(limit, kGiB), 0);
        if (!d) return core::fail(image_codec_error(name, g.index, offset, d.error()));
        if (d->data_ended_early) return fail_with(std::string(kJpegEndedEarly));
        return from_jpeg(std::move(*d));
    }
    if (!tables) return fail_with("missing tables");
    if (g.width > 65535) return fail_with("chunk wider than 65535");
    if (g.height > 65535) return fail_with("chunk taller than 65535");
    if (g.samples > 255) return fail_with("too many components");
    const bool convert = ycbcr && g.samples == 3;
    std::uint8_t luma = 0x11;
    if (convert) {
        auto factor = [](std::uint64_t v) {
            return v == 0 ? 1u : static_cast<unsigned>(std::min<std::uint64_t>(v, 4));
        };
        const unsigned h = page.ycbcr_subsampling ? factor(page.ycbcr_subsampling->first) : 2;
        const unsigned v = page.ycbcr_subsampling ? factor(page.ycbcr_subsampling->second) : 2;
        luma = static_cast<std::uint8_t>((h << 4) | v);
    }
    std::vector<std::uint8_t> s;
    s.reserve(tables->size() + bytes.size() + 64 + 3 * g.samples);
    auto u16 = [&](std::uint64_t v) {
        s.push_back(static_cast<std::uint8_t>(v >> 8));
        s.push_back(static_cast<std::uint8_t>(v));
    };
    s.push_back(0xFF);
    s.push_back(0xD8);
    s.insert(s.end(), tables->begin(), tables->end());
    s.push_back(0xFF);
    s.push_back(0xC1);
    u16(3 * g.samples + 8);
    s.push_back(8);
    u16(g.height);
    u16(g.width);
    s.push_back(static_cast<std::uint8_t>(g.samples));
    for (std::uint64_t i = 1; i <= g.samples; ++i) {
        s.push_back(static_cast<std::uint8_t>(i));
        s.push_back(i == 1 ? luma : 0x11);
        s.push_back(static_cast<std::uint8_t>(i - 1));
    }
    s.push_back(0xFF);
    s.push_back(0xDA);
    u16(2 * g.samples + 6);
    s.push_back(static_cast<std::uint8_t>(g.samples));
    for (std::uint64_t i = 1; i <= g.samples; ++i) {
        s.push_back(static_cast<std::uint8_t>(i));
        s.push_back(static_cast<std::uint8_t>((i - 1) * 16 + (i - 1)));
    }
    s.push_back(0x00);
    s.push_back(0x3F);
    s.push_back(0x00);
    s.insert(s.end(), bytes.begin(), bytes.end());
    const std::size_t n = bytes.size();
    if (!(n >= 2 && bytes[n - 2] == 0xFF && bytes[n - 1] == 0xD9)) {
        s.push_back(0xFF);
        s.push_back(0xD9);
    }
    auto d = codecs::jpeg12::decode_jpeg(s, convert ? codecs::Ycbcr(false) : codecs::Ycbcr(ycbcr),
                                         std::min(limit, kGiB), 0);
    if (!d) return core::fail(image_codec_error(name, g.index, offset, d.error()));
    if (d->data_ended_early) return fail_with(std::string(kJpegEndedEarly));
    if (convert && d->samples_per_pixel == 3 && d->bits_per_sample == 8)
        ycbcr_to_rgb(d->data.span(), page);
    return from_jpeg(std::move(*d));
}

core::Result<core::Bytes> lerc(const PageLayout& page, const ChunkGeometry& g, std::uint64_t offset,
                               std::span<const std::uint8_t> bytes) {
    const std::uint64_t wrapper = page.lerc_parameters.size() >= 2 ? page.lerc_parameters[1] : 0;
    if (wrapper == 1 || wrapper == 2) {
        auto r =
            wrapper == 1 ? codecs::decompress_zlib(bytes, 0) : codecs::decompress_zstd(bytes, 0);
        if (!r) return core::fail(image_codec_error("lerc", g.index, offset, r.error()));
    } else if (wrapper != 0) {
        return core::fail(core::error::unsupported_error(
            fmt::format("LERC chunk {}: additional compression {}", g.index, wrapper),
            "LERC chunks wrapped in deflate (1) or zstd (2), or not at all (0), are decoded.",
            kFormat));
    }
    return core::fail(image_codec_error("lerc", g.index, offset,
                                        codecs::CodecError::not_compiled("lerc", "lerc")));
}

} // namespace

void ycbcr_to_rgb(std::span<std::uint8_t> samples, const PageLayout& page) {
    double lr = 0.299, lg = 0.587, lb = 0.114;
    const auto& c = page.ycbcr_coefficients;
    if (c.size() >= 3 && c[1] > 0) {
        lr = c[0];
        lg = c[1];
        lb = c[2];
    }
    double ref[6] = {0, 255, 128, 255, 128, 255};
    const auto& rbw = page.reference_black_white;
    if (rbw.size() >= 6) {
        bool ok = true;
        for (int k = 0; k < 3; ++k)
            ok = ok && std::fabs(rbw[2 * k + 1] - rbw[2 * k]) > 2.220446049250313e-16;
        if (ok) std::copy(rbw.begin(), rbw.begin() + 6, ref);
    }
    auto to_byte = [](double v) {
        const double r = std::round(v); // half away from zero
        return static_cast<std::uint8_t>(std::isnan(r) ? 0 : std::clamp(r, 0.0, 255.0));
    };
    for (std::size_t i = 0; i + 3 <= samples.size(); i += 3) {
        const double y = (samples[i] - ref[0]) * 255.0 / (ref[1] - ref[0]);
        const double cb = (samples[i + 1] - ref[2]) * 127.0 / (ref[3] - ref[2]);
        const double cr = (samples[i + 2] - ref[4]) * 127.0 / (ref[5] - ref[4]);
        const double r = cr * (2 - 2 * lr) + y;
        const double b = cb * (2 - 2 * lb) + y;
        const double g = (y - lb * b - lr * r) / lg;
        samples[i] = to_byte(r);
        samples[i + 1] = to_byte(g);
        samples[i + 2] = to_byte(b);
    }
}

core::Result<core::Bytes> decode_image_chunk(const PageLayout& page, const JpegTables& tables,
                                             const ChunkGeometry& g, std::uint64_t offset,
                                             std::span<const std::uint8_t> bytes,
                                             std::uint64_t expected) {
    const std::string name = decode::compression_name(page.compression);
    if (page.compression != 6 && page.predictor != 1)
        return core::fail(core::error::unsupported_error(
            fmt::format("predictor {} with {}", page.predictor, name),
            "WebP, JPEG XL and LERC chunks are decoded without a predictor.", kFormat));
    const std::uint64_t limit =
        std::max(core::checked_mul<std::uint64_t>(expected, 4).value_or(UINT64_MAX), kMiB);
    switch (page.compression) {
    case 50001: {
        auto d = codecs::webp::decode_webp(bytes, std::min(limit, kGiB));
        if (!d) return core::fail(image_codec_error(name, g.index, offset, d.error()));
        Image img{std::move(d->data), d->width, d->height, d->channels, 8, false};
        if (img.channels == 3 && g.samples == 4) {
            const std::uint64_t pixels = img.width * img.height;
            auto rgba = core::Bytes::zeroed(pixels * 4);
            if (!rgba) return core::fail(core::error::other_error("out of memory"));
            for (std::uint64_t i = 0; i < pixels; ++i) {
                std::memcpy(rgba->data() + 4 * i, img.data.data() + 3 * i, 3);
                (*rgba)[4 * i + 3] = 255;
            }
            img.data = std::move(*rgba);
            img.channels = 4;
        } else if (img.channels == 4 && g.samples == 3) {
            const std::uint64_t pixels = img.width * img.height;
            std::uint8_t* p = img.data.data();
            for (std::uint64_t i = 0; i < pixels; ++i)
                std::memmove(p + 3 * i, p + 4 * i, 3);
            img.data.truncate(pixels * 3);
            img.channels = 3;
        }
        return fit(page, g, offset, std::move(img), expected);
    }
    case 50002:
    case 52546: {
        auto d = codecs::decode_jpeg_xl(bytes, limit);
        if (!d) return core::fail(image_codec_error(name, g.index, offset, d.error()));
        Image img{std::move(d->data), d->width,           d->height,
                  d->channels,        d->bits_per_sample, d->is_float};
        return fit(page, g, offset, std::move(img), expected);
    }
    case 6: {
        TW_TRY(img, old_jpeg(page, tables, g, offset, bytes, limit));
        return fit(page, g, offset, std::move(img), expected);
    }
    case 34887:
        return lerc(page, g, offset, bytes);
    default:
        return core::fail(core::error::unsupported_error(
            fmt::format("TIFF compression {}", page.compression), "Not handled here.", kFormat));
    }
}

} // namespace tarnwhistle::tiff::chunk_codecs

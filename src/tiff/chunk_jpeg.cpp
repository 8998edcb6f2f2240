// The JPEG, JPEG 2000 and EER branches of chunk decoding.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "codecs/image.hpp"
#include "codecs/jpeg.hpp"
#include "core/checked_math.hpp"
#include "core/saturating.hpp"
#include "tiff/chunk.hpp"

namespace tarnwhistle::tiff {

namespace {

constexpr std::string_view kFormat = "tiff";
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

core::Error corrupt_at(std::uint64_t offset, std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return core::checked_mul(a, b).value_or(UINT64_MAX);
}

} // namespace

namespace decode {

core::Result<core::Bytes> fit_to_chunk(core::Bytes decoded, std::uint64_t dec_width,
                                       std::uint64_t dec_height, const ChunkGeometry& g,
                                       std::uint64_t expected) {
    if (dec_width == g.width && dec_height >= g.height) {
        decoded.truncate(expected);
        return decoded;
    }
    auto out = core::Bytes::zeroed(expected);
    if (!out) return core::fail(core::error::other_error("out of memory"));
    const std::uint64_t p = g.samples * g.bytes_per_sample;
    const std::uint64_t rows = std::min(dec_height, g.height);
    const std::uint64_t cols = std::min(dec_width, g.width) * p;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t from = r * dec_width * p;
        const std::uint64_t to = r * g.width * p;
        if (from + cols > decoded.size() || to + cols > out->size()) break;
        std::memcpy(out->data() + to, decoded.data() + from, cols);
    }
    return std::move(*out);
}

std::vector<std::uint8_t> complete_jpeg_stream(std::span<const std::uint8_t> chunk,
                                               const std::vector<std::uint8_t>& header) {
    std::size_t n = chunk.size();
    if (n >= 2 && chunk[n - 2] == 0xFF &&
        (chunk[n - 1] == 0xD9 || (chunk[n - 1] >= 0xD0 && chunk[n - 1] <= 0xD7)))
        n -= 2;
    std::vector<std::uint8_t> out;
    out.reserve(header.size() + n + 2);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

core::Result<void> check_jpeg_photometric(std::uint16_t planar, std::uint16_t photometric) {
    if (photometric <= 2) return {};
    if (photometric == 6) {
        if (planar == 1) return {};
        return core::fail(unsupported_with_hint(
            "JPEG-compressed YCbCr stored as separate sample planes (PlanarConfiguration 2)",
            "Each plane holds Y, Cb or Cr, not R, G, B; converting them is not implemented, so no "
            "pixels are returned rather than wrong ones. Re-save the image as RGB with interleaved "
            "samples or a lossless codec (e.g. bfconvert -compression LZW)."));
    }
    return core::fail(unsupported_with_hint(
        fmt::format("JPEG compression with photometric interpretation {}", photometric),
        "Only grey, RGB and YCbCr JPEG pages are decoded; re-save the image with a lossless "
        "codec."));
}

core::Result<ColourTransform> jpeg_colour_transform(std::uint16_t planar, std::uint16_t photometric,
                                                    std::size_t components,
                                                    std::span<const std::uint8_t> ids, bool jfif,
                                                    std::optional<std::uint8_t> adobe) {
    TW_CHECK(check_jpeg_photometric(planar, photometric));
    if (components == 1) return ColourTransform{};
    if (components != 3)
        return core::fail(
            unsupported_with_hint(fmt::format("a JPEG stream with {} components", components),
                                  "Only one- and three-component JPEG streams are decoded."));
    if (photometric == 2) {
        if (jfif) return ColourTransform{true, false};
        return ColourTransform{false, adobe.has_value() && *adobe != 0};
    }
    if (photometric == 6) {
        if (jfif) return ColourTransform{true, false};
        if (adobe) return ColourTransform{*adobe != 0, false};
        const bool rgb_ids = ids.size() == 3 && ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B';
        return ColourTransform{!rgb_ids, false};
    }
    return core::fail(unsupported_with_hint(
        fmt::format("a three-component JPEG stream in a page with photometric interpretation {}",
                    photometric),
        "The page's photometric interpretation does not say how to read colour samples; no pixels "
        "are returned rather than guessed ones."));
}

core::Result<core::Bytes> decode_jpeg_chunk(const PageLayout& page, const ChunkGeometry& g,
                                            std::uint64_t offset,
                                            std::span<const std::uint8_t> bytes,
                                            std::uint64_t expected) {
    if (page.bits_per_sample != 8 && page.bits_per_sample != 12)
        return core::fail(unsupported_with_hint(fmt::format("{}-bit JPEG", page.bits_per_sample),
                                                "Only 8-bit and 12-bit JPEG are decoded."));
    std::vector<std::uint8_t> completed;
    std::span<const std::uint8_t> stream = bytes;
    std::optional<codecs::ByteSpan> tables;
    if (page.jpeg_header) {
        completed = complete_jpeg_stream(bytes, *page.jpeg_header);
        stream = completed;
    } else if (page.jpeg_tables) {
        tables = codecs::ByteSpan(*page.jpeg_tables);
    }
    auto header = codecs::jpeg12::read_jpeg_header(stream, tables);
    if (!header) return core::fail(chunk_codec_error(g.index, offset, header.error()));
    TW_TRY(colour, jpeg_colour_transform(page.planar_configuration, page.photometric,
                                         header->component_ids.size(), header->component_ids,
                                         header->jfif, header->adobe_transform));
    const std::uint64_t rows = std::max<std::uint64_t>(g.height, page.chunk_height);
    const std::uint64_t limit = std::min(
        std::max(saturating_mul(saturating_mul(2 * g.width, rows), g.samples), kMiB), kGiB);
    auto decoded = codecs::decode_jpeg_with_tables(stream, tables, colour.convert, limit);
    if (!decoded) return core::fail(chunk_codec_error(g.index, offset, decoded.error()));
    // The rest of such a tile would be fill, not pixels: like a chunk that decodes short, it is
    // refused rather than returned.
    if (decoded->data_ended_early)
        return core::fail(
            corrupt_at(offset, fmt::format("chunk {}: JPEG data ends before the image is complete "
                                           "(truncated or damaged entropy-coded data)",
                                           g.index)));
    if (decoded->samples_per_pixel != g.samples)
        return core::fail(corrupt_at(
            offset, fmt::format("chunk {}: JPEG has {} components, the page declares {} samples",
                                g.index, decoded->samples_per_pixel, g.samples)));
    return fit_to_chunk(std::move(decoded->data), decoded->width, decoded->height, g, expected);
}

core::Result<core::Bytes> decode_eer_chunk(const PageLayout& page, const ChunkGeometry& g,
                                           std::uint64_t offset,
                                           std::span<const std::uint8_t> bytes) {
    if (!page.eer_coding)
        return core::fail(
            corrupt_at(offset, fmt::format("chunk {}: EER page without a coding", g.index)));
    if (g.samples != 1)
        return core::fail(
            unsupported_with_hint(fmt::format("EER page with {} samples per pixel", g.samples),
                                  "EER pages hold one sample (electron counts)."));
    auto counts = eer::decode_eer_strip(bytes, g.width, g.height, *page.eer_coding);
    if (!counts)
        return core::fail(corrupt_at(offset, fmt::format("chunk {}: {}", g.index, counts.error())));
    return std::move(*counts);
}

} // namespace decode

namespace eer {

tl::expected<core::Bytes, std::string> decode_eer_strip(std::span<const std::uint8_t> bytes,
                                                        std::uint64_t width, std::uint64_t height,
                                                        const EerCoding& coding) {
    const auto pixels = core::checked_mul(width, height);
    if (!pixels) return tl::unexpected(std::string("EER strip size overflows"));
    const std::uint64_t r = coding.run_bits;
    const std::uint64_t t = r + coding.subpixel_bits_a + coding.subpixel_bits_b;
    if (r < 2 || r > 16 || t > 24)
        return tl::unexpected(fmt::format(
            "EER coding with {} run-length bits and {}+{} sub-pixel bits is not decoded",
            coding.run_bits, coding.subpixel_bits_a, coding.subpixel_bits_b));
    auto out = core::Bytes::zeroed(*pixels);
    if (!out) return tl::unexpected(std::string("out of memory"));
    const std::uint64_t total_bits = 8 * static_cast<std::uint64_t>(bytes.size());
    if (total_bits < t) return std::move(*out);
    const std::uint32_t mask = (1u << r) - 1;
    std::uint64_t p = 0;
    std::uint64_t q = 0;
    for (;;) {
        std::uint32_t word = 0;
        const std::uint64_t byte = p / 8;
        for (unsigned k = 0; k < 4 && byte + k < bytes.size(); ++k)
            word |= static_cast<std::uint32_t>(bytes[byte + k]) << (8 * k);
        const std::uint32_t v = (word >> (p % 8)) & mask;
        q += v;
        if (q == *pixels) return std::move(*out);
        if (q > *pixels)
            return tl::unexpected(
                fmt::format("EER events run past the end of the strip (pixel {} of {}, bit {})", q,
                            *pixels, p));
        if (v == mask) {
            p += r;
        } else {
            std::uint8_t& c = (*out)[q];
            if (c != 255) ++c;
            ++q;
            p += t;
        }
        if (p + t > total_bits) return std::move(*out);
    }
}

} // namespace eer

namespace jpeg2000 {

core::Result<core::Bytes> decode_j2k_chunk(const PageLayout& page, const ChunkGeometry& g,
                                           std::uint64_t offset,
                                           std::span<const std::uint8_t> bytes,
                                           std::uint64_t expected) {
    const std::uint64_t limit = std::max(saturating_mul(expected, 4), kMiB);
    auto decoded = codecs::j2k::decode_j2k(bytes, limit);
    if (!decoded) {
        if (decoded.error().kind() == codecs::CodecErrorKind::Unsupported)
            return core::fail(decode::unsupported_with_hint(
                fmt::format("JPEG 2000 chunk {}: {}", g.index, decoded.error().text()),
                "Unsigned 8/16-bit JPEG 2000 codestreams with up to 16 components are decoded "
                "(HTJ2K included); Part 2 extensions are not."));
        return core::fail(
            corrupt_at(offset, fmt::format("chunk {}: {}", g.index, decoded.error().message())));
    }
    if (decoded->samples_per_pixel != g.samples)
        return core::fail(corrupt_at(
            offset,
            fmt::format("chunk {}: JPEG 2000 codestream has {} components, the page declares {} "
                        "samples",
                        g.index, decoded->samples_per_pixel, g.samples)));
    const std::uint32_t precision = decoded->bits_per_sample;
    if ((precision + 7) / 8 != g.bytes_per_sample ||
        (page.sample_format != 1 && page.sample_format != 4))
        return core::fail(decode::unsupported_with_hint(
            fmt::format("chunk {}: {}-bit JPEG 2000 samples in a page of {}-bit samples (sample "
                        "format {})",
                        g.index, precision, page.bits_per_sample, page.sample_format),
            "The JPEG 2000 precision must match the page's BitsPerSample and be unsigned."));
    if (g.samples == 3 && page.compression == 33003) {
        auto trunc = [](double v) { return core::saturating_cast<std::int32_t>(std::trunc(v)); };
        const bool wide = g.bytes_per_sample == 2;
        const std::int64_t c0 = wide ? 32768 : 128;
        const std::int64_t top = wide ? 65535 : 255;
        std::uint8_t* d = decoded->data.data();
        const std::size_t pixels = decoded->data.size() / (3 * g.bytes_per_sample);
        for (std::size_t i = 0; i < pixels; ++i) {
            std::int64_t ycc[3];
            for (int k = 0; k < 3; ++k) {
                if (wide) {
                    std::uint16_t v;
                    std::memcpy(&v, d + (3 * i + k) * 2, 2);
                    ycc[k] = v;
                } else {
                    ycc[k] = d[3 * i + k];
                }
            }
            const double cb = static_cast<double>(ycc[1] - c0);
            const double cr = static_cast<double>(ycc[2] - c0);
            const std::int64_t rgb[3] = {ycc[0] + trunc(1.402 * cr),
                                         ycc[0] - trunc(0.714 * cr + 0.344 * cb),
                                         ycc[0] + trunc(1.772 * cb)};
            for (int k = 0; k < 3; ++k) {
                const std::int64_t v = std::clamp<std::int64_t>(rgb[k], 0, top);
                if (wide) {
                    const auto w = static_cast<std::uint16_t>(v);
                    std::memcpy(d + (3 * i + k) * 2, &w, 2);
                } else {
                    d[3 * i + k] = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return decode::fit_to_chunk(std::move(decoded->data), decoded->width, decoded->height, g,
                                expected);
}

} // namespace jpeg2000
} // namespace tarnwhistle::tiff

#include "ometiff/tiff_writer.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>
#include <libdeflate.h>

#include "codecs/lzw_encode.hpp"
#include "core/error.hpp"
#include "ometiff/tiff_tags.hpp"

namespace tarnwhistle::ometiff {
namespace {

constexpr std::string_view kHintTiffOrZarr =
    "OME-TIFF export supports 1-sample int8/16/32, uint8/16/32, float and double planes and "
    "3-sample uint8/16/float planes. Export with `--format ome-zarr` instead: it writes each "
    "sample as a channel.";
constexpr std::string_view kHintNeither =
    "Neither OME-TIFF nor OME-Zarr export writes 64-bit integer or complex samples. "
    "`tarnwhistle planes FILE --dump-dir DIR` writes each plane's raw little-endian samples "
    "instead.";

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* thread_compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(6));
    return compressor.get();
}

} // namespace

core::Result<TiffSampleLayout> tiff_sample_layout(core::PixelType type, std::uint32_t samples) {
    using core::PixelType;
    const auto layout = [&](std::uint16_t bits, std::uint16_t format,
                            bool rgb_allowed) -> std::optional<TiffSampleLayout> {
        if (samples == 1) return TiffSampleLayout{bits, format, 1};
        if (samples == 3 && rgb_allowed) return TiffSampleLayout{bits, format, 2};
        return std::nullopt;
    };
    std::optional<TiffSampleLayout> found;
    bool wide = false;
    switch (type) {
    case PixelType::Int8:
        found = layout(8, 2, false);
        break;
    case PixelType::Int16:
        found = layout(16, 2, false);
        break;
    case PixelType::Int32:
        found = layout(32, 2, false);
        break;
    case PixelType::Uint8:
        found = layout(8, 1, true);
        break;
    case PixelType::Uint16:
        found = layout(16, 1, true);
        break;
    case PixelType::Uint32:
        found = layout(32, 1, false);
        break;
    case PixelType::Float:
        found = layout(32, 3, true);
        break;
    case PixelType::Double:
        found = layout(64, 3, false);
        break;
    default:
        wide = true;
        break;
    }
    if (found) return *found;
    return tl::unexpected(core::error::unsupported_error(
        fmt::format("{} samples of {} per pixel", samples, core::pixel_type_name(type)),
        wide ? kHintNeither : kHintTiffOrZarr, "ome-tiff"));
}

std::span<const std::uint8_t, 16> bigtiff_header() {
    static constexpr std::array<std::uint8_t, 16> kHeader = {0x49, 0x49, 43, 0, 8, 0, 0, 0,
                                                             0,    0,    0,  0, 0, 0, 0, 0};
    return std::span<const std::uint8_t, 16>(kHeader);
}

std::uint16_t compression_tag_value(Compression compression) {
    switch (compression) {
    case Compression::Deflate:
        return tags::kCompressionDeflate;
    case Compression::Lzw:
        return tags::kCompressionLzw;
    case Compression::None:
        break;
    }
    return tags::kCompressionNone;
}

std::string_view compression_name(Compression compression) {
    switch (compression) {
    case Compression::Deflate:
        return "deflate";
    case Compression::Lzw:
        return "lzw";
    case Compression::None:
        break;
    }
    return "none";
}

IfdEntry short_entry(std::uint16_t tag, std::uint16_t value) {
    return shorts_entry(tag, value, 1);
}

IfdEntry shorts_entry(std::uint16_t tag, std::uint16_t value, std::uint64_t repeat) {
    IfdEntry e{tag, tags::kShort, repeat, {}, 0};
    for (std::uint64_t i = 0; i < repeat; ++i)
        put_le(e.value, value, 2);
    return e;
}

IfdEntry long_entry(std::uint16_t tag, std::uint32_t value) {
    IfdEntry e{tag, tags::kLong, 1, {}, 0};
    put_le(e.value, value, 4);
    return e;
}

IfdEntry rational_entry(std::uint16_t tag, std::uint32_t num, std::uint32_t den) {
    IfdEntry e{tag, tags::kRational, 1, {}, 0};
    put_le(e.value, num, 4);
    put_le(e.value, den, 4);
    return e;
}

IfdEntry ascii_entry(std::uint16_t tag, std::string_view text) {
    IfdEntry e{tag, tags::kAscii, text.size() + 1, {}, 0};
    e.value.assign(text.begin(), text.end());
    e.value.push_back(0);
    return e;
}

IfdEntry long8_entry(std::uint16_t tag, std::uint16_t type, std::span<const std::uint64_t> values) {
    IfdEntry e{tag, type, values.size(), {}, 0};
    e.value.reserve(values.size() * 8);
    for (const auto v : values)
        put_le(e.value, v, 8);
    return e;
}

core::Result<std::uint64_t> write_ifd_entries(core::output::BufferedFile& file,
                                              std::vector<IfdEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
    const std::uint64_t at = file.position();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(8 + entries.size() * 20 + 8);
    put_le(bytes, entries.size(), 8);
    for (const auto& e : entries) {
        put_le(bytes, e.tag, 2);
        put_le(bytes, e.type, 2);
        put_le(bytes, e.count, 8);
        if (e.out_of_line()) {
            put_le(bytes, e.offset, 8);
        } else {
            bytes.insert(bytes.end(), e.value.begin(), e.value.end());
            bytes.insert(bytes.end(), 8 - e.value.size(), 0);
        }
    }
    put_le(bytes, 0, 8);
    TW_CHECK(file.write(bytes));
    return at;
}

core::Result<std::vector<std::uint8_t>> compress_piece(Compression compression,
                                                       std::span<const std::uint8_t> raw) {
    switch (compression) {
    case Compression::None:
        return std::vector<std::uint8_t>(raw.begin(), raw.end());
    case Compression::Lzw:
        return codecs::compress_lzw(raw);
    case Compression::Deflate: {
        auto* compressor = thread_compressor();
        if (!compressor) {
            return tl::unexpected(
                core::error::other_error("deflate compression failed: out of memory"));
        }
        std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor, raw.size()));
        const std::size_t n =
            libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data(), out.size());
        if (n == 0) {
            return tl::unexpected(
                core::error::other_error("deflate compression failed: output does not fit"));
        }
        out.resize(n);
        return out;
    }
    }
    return tl::unexpected(core::error::other_error("internal error: unknown compression"));
}

} // namespace tarnwhistle::ometiff

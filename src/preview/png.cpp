#include "preview/png.hpp"

#include <zlib.h>

#include <array>
#include <limits>

namespace tarnwhistle::preview::png {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
               std::span<const std::uint8_t> data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

} // namespace

tl::expected<std::vector<std::uint8_t>, std::string> encode(std::uint32_t width,
                                                            std::uint32_t height, ColourKind kind,
                                                            std::span<const std::uint8_t> rows) {
    const std::size_t channels = kind == ColourKind::Rgb ? 3 : 1;
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    if (width == 0 || height == 0) return tl::unexpected(std::string("an empty image"));
    if (rows.size() != stride * height)
        return tl::unexpected(std::string("the rows do not match the image size"));
    // Each row behind its filter byte (0: none).
    std::vector<std::uint8_t> raw;
    raw.reserve((stride + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rows.subspan(y * stride, stride);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    if (raw.size() > std::numeric_limits<uLong>::max() / 2)
        return tl::unexpected(std::string("the image is too large"));
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    const int rc =
        compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6);
    if (rc != Z_OK) return tl::unexpected(std::string("zlib compression failed"));
    packed.resize(packed_size);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, static_cast<std::uint8_t>(kind), 0, 0, 0});
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

} // namespace tarnwhistle::preview::png

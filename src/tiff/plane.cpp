// Whole-plane reads.
#include <algorithm>
#include <cstring>

#include <sys/mman.h>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/parallel/parallel_map.hpp"
#include "core/region/plane_limit.hpp"
#include "tiff/chunk_work.hpp"
#include "tiff/decode.hpp"
#include "tiff/ndpi.hpp"
#include "tiff/page_checks.hpp"
#include "tiff/sample_type.hpp"

namespace tarnwhistle::tiff::decode {

namespace {
constexpr std::string_view kFormat = "tiff";
constexpr std::uint64_t kFourGiB = 4'294'967'296;
} // namespace

void advise_huge_pages(core::Bytes& buffer) {
    // A plane is written once, page by page: on a system that gives huge pages only on request,
    // asking saves most of the page faults of a large plane. Only a hint; failure changes nothing.
    constexpr std::uintptr_t kHuge = 2u << 20;
    if (buffer.size() < 2 * kHuge) return;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (start + buffer.size()) & ~(kHuge - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::uint64_t chunks_per_plane(const PageLayout& page) {
    const std::uint64_t cw = std::max<std::uint64_t>(page.chunk_width, 1);
    const std::uint64_t ch = std::max<std::uint64_t>(page.chunk_height, 1);
    return ((page.width + cw - 1) / cw) * ((page.height + ch - 1) / ch);
}

std::vector<ChunkRequest> plane_chunks(const std::vector<std::uint64_t>& planes,
                                       const PageLayout& page) {
    const std::uint64_t cw = std::max<std::uint64_t>(page.chunk_width, 1);
    const std::uint64_t across = (page.width + cw - 1) / cw;
    const std::uint64_t per_plane = chunks_per_plane(page);
    std::vector<ChunkRequest> out;
    out.reserve(planes.size() * per_plane);
    for (std::uint64_t s : planes)
        for (std::uint64_t i = 0; i < per_plane; ++i) {
            const std::uint64_t y = static_cast<std::uint64_t>(page.chunk_height) * (i / across);
            const std::uint64_t rows =
                page.tiled ? page.chunk_height
                           : std::min<std::uint64_t>(page.chunk_height, page.height - y);
            out.push_back({s, (page.planar_configuration == 2 ? s * per_plane : 0) + i,
                           page.chunk_width * (i % across), y, rows});
        }
    return out;
}

bool parallel_worthwhile(std::uint32_t c) {
    switch (c) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 32946:
    case 33003:
    case 33004:
    case 33005:
    case 34712:
    case 34887:
    case 50000:
    case 50001:
    case 50002:
    case 52546:
    case 65000:
    case 65001:
    case 65002:
        return true;
    default:
        return false;
    }
}

core::Error missing_chunk_error(const PageLayout& page, std::uint64_t index) {
    const std::uint64_t planes = page.planar_configuration == 2 ? page.samples_per_pixel : 1;
    return core::error::corrupt_error(
        kFormat,
        fmt::format("chunk {} is missing: the page lists {} offsets and {} byte counts but "
                    "its geometry needs {}",
                    index, page.chunk_offsets.size(), page.chunk_byte_counts.size(),
                    planes * chunks_per_plane(page)));
}

core::Result<RawChunk> read_chunk_bytes(const TiffReader& reader, const PageLayout& page,
                                        std::uint64_t index) {
    if (index >= page.chunk_offsets.size() || index >= page.chunk_byte_counts.size())
        return core::fail(missing_chunk_error(page, index));
    const std::uint64_t offset = page.chunk_offsets[index];
    const std::uint64_t count = page.chunk_byte_counts[index];
    if (offset == 0 || count == 0) return RawChunk{offset, std::nullopt};
    const auto end = core::checked_add(offset, count);
    if (!end || *end > reader.file_len())
        return core::fail(core::error::corrupt_error(
            kFormat,
            fmt::format(
                "chunk {} ({} bytes at offset {}) runs past the end of the file ({} bytes); "
                "the file is truncated",
                index, count, offset, reader.file_len()),
            offset));
    // The read fills every byte or fails, so the buffer is not zeroed first.
    auto bytes = core::Bytes::for_overwrite(count);
    if (!bytes) return core::fail(core::error::other_error("out of memory"));
    TW_CHECK(container::read_into(reader, offset, bytes->span()));
    return RawChunk{offset, std::move(*bytes)};
}

bool spread_over_pool(const PageLayout& page, std::uint64_t answer_bytes, std::size_t chunks) {
    // Copying a few MiB costs less than handing it out; decoding is always worth spreading.
    constexpr std::uint64_t kWorthSpreading = 4u << 20;
    return chunks >= 2 && core::parallel::current_num_threads() >= 2 &&
           (parallel_worthwhile(page.compression) || answer_bytes >= kWorthSpreading);
}

std::size_t batch_size(const PageLayout& page) {
    const std::size_t n = core::parallel::current_num_threads();
    return n >= 2 && parallel_worthwhile(page.compression) ? 4 * n : 1;
}

core::Result<void> check_page_samples(const PageLayout& page, std::optional<std::uint16_t> sample,
                                      bool jpeg_check) {
    if (sample && *sample >= page.samples_per_pixel)
        return core::fail(core::error::usage_error(fmt::format(
            "sample {} out of range (page has {} samples)", *sample, page.samples_per_pixel)));
    const std::uint16_t c = page.compression;
    const bool j2k = c == 33003 || c == 33004 || c == 33005 || c == 34712;
    if (page.photometric == 6 && c != 6 && c != 7 && !j2k)
        return core::fail(unsupported_with_hint("YCbCr samples outside JPEG compression",
                                                "Only JPEG-compressed YCbCr pages are decoded."));
    if (jpeg_check && c == 7)
        TW_CHECK(check_jpeg_photometric(page.planar_configuration, page.photometric));
    return {};
}

std::vector<std::uint64_t> sample_planes(const PageLayout& page,
                                         std::optional<std::uint16_t> sample) {
    if (page.planar_configuration != 2) return {0};
    if (sample) return {*sample};
    std::vector<std::uint64_t> all(page.samples_per_pixel);
    for (std::uint64_t s = 0; s < all.size(); ++s)
        all[s] = s;
    return all;
}

core::Result<void> copy_piece(const CopyTarget& t, const std::uint8_t* piece,
                              std::uint64_t piece_len, std::uint64_t plane, std::uint64_t px,
                              std::uint64_t py, std::uint64_t width, std::uint64_t rows) {
    const std::uint64_t sc = t.planar ? 1 : t.spp;
    const std::uint64_t S = t.sample ? 1 : t.spp;
    const std::uint64_t x0 = std::max(px, t.rx);
    const std::uint64_t x1 = std::min({px + width, t.rx + t.rw, t.page_width});
    const std::uint64_t y0 = std::max(py, t.ry);
    const std::uint64_t y1 = std::min({py + rows, t.ry + t.rh, t.page_height});
    if (x0 >= x1 || y0 >= y1) return {};
    const std::uint64_t cols = x1 - x0;
    const std::uint64_t src_row = width * sc * t.b;
    for (std::uint64_t y = y0; y < y1; ++y) {
        if ((y - py + 1) * src_row > piece_len)
            return core::fail(core::error::corrupt_error(
                kFormat,
                fmt::format("chunk data for row {} is shorter than the chunk geometry", y)));
        const std::uint8_t* src = piece + (y - py) * src_row + (x0 - px) * sc * t.b;
        std::uint8_t* dst = t.data + ((y - t.ry) * t.rw + (x0 - t.rx)) * S * t.b;
        if (t.planar && t.sample) {
            std::memcpy(dst, src, cols * t.b);
        } else if (t.planar) {
            for (std::uint64_t j = 0; j < cols; ++j)
                std::memcpy(dst + j * t.spp * t.b + plane * t.b, src + j * t.b, t.b);
        } else if (t.sample) {
            for (std::uint64_t j = 0; j < cols; ++j)
                std::memcpy(dst + j * t.b, src + (j * t.spp + *t.sample) * t.b, t.b);
        } else {
            std::memcpy(dst, src, cols * t.spp * t.b);
        }
    }
    return {};
}

namespace {

struct StripRows {
    std::uint64_t samples; // samples per pixel in the answer's rows
    std::uint64_t bytes_per_sample;
    std::uint64_t row_bytes;
};

// One uncompressed strip, read with one call into the rows of the answer it covers.
core::Result<void> read_strip_into(const TiffReader& reader, const PageLayout& page,
                                   const JpegTables& tables, const ChunkRequest& r,
                                   const StripRows& rows, std::uint8_t* answer) {
    const std::uint64_t i = r.chunk_index;
    if (i >= page.chunk_offsets.size() || i >= page.chunk_byte_counts.size())
        return core::fail(missing_chunk_error(page, i));
    const std::uint64_t offset = page.chunk_offsets[i];
    const std::uint64_t count = page.chunk_byte_counts[i];
    const std::uint64_t need = r.rows * rows.row_bytes;
    std::uint8_t* dst = answer + r.y * rows.row_bytes;
    if (offset == 0 || count == 0) {
        std::memset(dst, page.missing_chunk_fill, need);
        return {};
    }
    if (count < need) {
        // Short strips take the general road, which names the shortfall.
        TW_TRY(raw, read_chunk_bytes(reader, page, i));
        const ChunkGeometry g{i, page.chunk_width, r.rows, rows.samples, rows.bytes_per_sample};
        TW_TRY(bytes, decode_chunk(page, tables, g, std::move(raw), reader.file_len()));
        std::memcpy(dst, bytes.data(), need);
        return {};
    }
    const auto end = core::checked_add(offset, count);
    if (!end || *end > reader.file_len())
        TW_CHECK(read_chunk_bytes(reader, page, i)); // fails, naming the truncation
    return container::read_into(reader, offset, {dst, need});
}

} // namespace

core::Result<core::Bytes> read_plane(const TiffReader& reader, const PageLayout& page,
                                     std::optional<std::uint16_t> sample) {
    TW_TRY(st, sample_type(page));
    TW_CHECK(check_page_samples(page, sample, true));
    if (page.restart_offsets) {
        TW_TRY(tiled, ndpi::restart_interval_tiles(reader, page, *page.restart_offsets));
        return read_plane(reader, tiled, sample);
    }
    const std::uint64_t b = core::pixel_type_size(st.pixel_type);
    const std::uint64_t S = sample ? 1 : page.samples_per_pixel;
    const auto pixels = core::checked_mul<std::uint64_t>(page.width, page.height);
    const auto bytes = pixels ? core::checked_mul<std::uint64_t>(*pixels, S * b) : std::nullopt;
    if (!bytes || *bytes > kFourGiB)
        return core::fail(unsupported_with_hint(
            fmt::format("a {}\u00d7{} plane larger than 4 GiB", page.width, page.height),
            "Planes this large are listed by info/ls and checked by check, but not read into "
            "memory whole; read them by regions instead."));
    TW_CHECK(
        core::region::check_plane_bytes(kFormat, page.width, page.height, S, b, reader.file_len()));
    TW_TRY(tables, old_jpeg_tables(reader, page));
    auto answer = core::Bytes::zeroed(*bytes);
    if (!answer) return core::fail(core::error::other_error("out of memory"));
    advise_huge_pages(*answer);

    const std::vector<ChunkRequest> requests = plane_chunks(sample_planes(page, sample), page);
    const bool planar = page.planar_configuration == 2;
    const std::uint64_t sc = planar ? 1 : page.samples_per_pixel;
    const bool parallel = spread_over_pool(page, *bytes, requests.size());
    // Uncompressed strips whose rows are rows of the answer are read straight into it.
    const bool direct = !page.tiled && page.compression == 1 && page.predictor == 1 &&
                        st.storage == SampleStorage::Native && (b == 1 || !page.big_endian) &&
                        (planar == sample.has_value());
    if (direct) {
        const std::uint64_t row_bytes = static_cast<std::uint64_t>(page.width) * sc * b;
        TW_CHECK(for_each_chunk(requests.size(), parallel, [&](std::size_t k) {
            return read_strip_into(reader, page, tables, requests[k], {sc, b, row_bytes},
                                   answer->data());
        }));
        return std::move(*answer);
    }
    const CopyTarget target{
        answer->data(), 0,      0,          page.width, page.height, page.samples_per_pixel, b,
        planar,         sample, page.width, page.height};
    TW_CHECK(for_each_chunk(requests.size(), parallel, [&](std::size_t k) -> core::Result<void> {
        const ChunkRequest& r = requests[k];
        TW_TRY(raw, read_chunk_bytes(reader, page, r.chunk_index));
        const ChunkGeometry g{r.chunk_index, page.chunk_width, r.rows, sc, b};
        TW_TRY(decoded, decode_chunk(page, tables, g, std::move(raw), reader.file_len()));
        return copy_piece(target, decoded.data(), decoded.size(), r.sample, r.x, r.y,
                          page.chunk_width, r.rows);
    }));
    return std::move(*answer);
}

} // namespace tarnwhistle::tiff::decode

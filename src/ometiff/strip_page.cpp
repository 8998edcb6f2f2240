#include "ometiff/strip_page.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "core/parallel/parallel_map.hpp"
#include "ometiff/tiff_tags.hpp"

namespace tarnwhistle::ometiff {
namespace {

constexpr std::uint64_t kStripTarget = 1'048'576;

core::Result<void> write_page(std::uint64_t, const StripPage& page, StripWriter& w) {
    auto& file = *w.file;
    TW_CHECK(file.align(4));
    std::vector<IfdEntry> entries;
    entries.reserve(16);
    const auto set = [&](IfdEntry e) -> core::Result<void> {
        if (e.out_of_line()) {
            e.offset = file.position();
            TW_CHECK(file.write(e.value));
        }
        entries.push_back(std::move(e));
        return {};
    };
    TW_CHECK(set(long_entry(tags::kImageWidth, page.width)));
    TW_CHECK(set(long_entry(tags::kImageLength, page.height)));
    TW_CHECK(set(short_entry(tags::kCompression, compression_tag_value(w.compression))));
    TW_CHECK(set(short_entry(tags::kPredictor, 1)));
    TW_CHECK(set(short_entry(tags::kPhotometricInterpretation, page.layout.photometric)));
    TW_CHECK(set(long_entry(tags::kRowsPerStrip, page.rows_per_strip)));
    TW_CHECK(set(short_entry(tags::kSamplesPerPixel, page.samples_per_pixel)));
    TW_CHECK(set(rational_entry(tags::kXResolution, 1, 1)));
    TW_CHECK(set(rational_entry(tags::kYResolution, 1, 1)));
    TW_CHECK(set(short_entry(tags::kResolutionUnit, 1)));
    TW_CHECK(set(ascii_entry(tags::kSoftware, kSoftware)));
    if (w.first_page) {
        TW_CHECK(set(ascii_entry(tags::kImageDescription, w.ome_xml)));
    }
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> counts;
    if (!page.strips.empty()) {
        for (const auto& strip : page.strips) {
            offsets.push_back(file.position());
            counts.push_back(strip.size());
            TW_CHECK(file.write(strip));
        }
    } else {
        const auto bytes = page.raw.span();
        for (std::uint64_t at = 0; at < bytes.size(); at += page.strip_bytes) {
            const auto n = std::min<std::uint64_t>(page.strip_bytes, bytes.size() - at);
            offsets.push_back(file.position());
            counts.push_back(n);
            TW_CHECK(file.write(bytes.subspan(at, n)));
        }
    }
    TW_CHECK(set(
        shorts_entry(tags::kBitsPerSample, page.layout.bits_per_sample, page.samples_per_pixel)));
    TW_CHECK(
        set(shorts_entry(tags::kSampleFormat, page.layout.sample_format, page.samples_per_pixel)));
    TW_CHECK(set(long8_entry(tags::kStripOffsets, tags::kLong8, offsets)));
    TW_CHECK(set(long8_entry(tags::kStripByteCounts, tags::kLong8, counts)));
    const std::size_t n_entries = entries.size();
    TW_TRY(ifd, write_ifd_entries(file, std::move(entries)));
    std::uint8_t link[8];
    put_u64(link, ifd);
    TW_CHECK(file.patch(w.link_slot, link));
    w.link_slot = ifd + 8 + 20 * n_entries;
    return {};
}

} // namespace

core::Error tiff_write_error(std::string_view path, const core::Error& error) {
    return core::error::other_error(
        fmt::format("TIFF write error on {}: {}", path, core::error::display_error(error)));
}

std::uint32_t rows_per_strip_for(std::uint64_t row_bytes, std::uint32_t height) {
    if (row_bytes > kStripTarget) {
        return 1;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        kStripTarget / std::max<std::uint64_t>(row_bytes, 1), std::max<std::uint32_t>(height, 1)));
}

core::Result<StripPage> prepare_strip_page(PlaneCzt request, core::Plane plane,
                                           std::string_view format_id, Compression compression) {
    const std::uint64_t spp = plane.samples_per_pixel == 0 ? 1 : plane.samples_per_pixel;
    const std::uint64_t bps = core::pixel_type_size(plane.pixel_type);
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(plane.width) * spp * bps;
    const std::uint64_t expected = row_bytes * plane.height;
    if (plane.data.size() != expected) {
        return tl::unexpected(core::error::corrupt_error(
            format_id, fmt::format("plane c={} z={} t={} has {} bytes, expected {}", request.c,
                                   request.z, request.t, plane.data.size(), expected)));
    }
    StripPage page;
    page.digest = core::hash::hash_bytes(plane.data.span());
    TW_TRY(layout, tiff_sample_layout(plane.pixel_type, plane.samples_per_pixel));
    page.layout = layout;
    page.width = plane.width;
    page.height = plane.height;
    page.samples_per_pixel = static_cast<std::uint16_t>(plane.samples_per_pixel);
    page.rows_per_strip = rows_per_strip_for(row_bytes, plane.height);
    page.strip_bytes =
        static_cast<std::uint64_t>(page.rows_per_strip) * std::max<std::uint64_t>(row_bytes, 1);
    if (compression == Compression::None) {
        page.raw = std::move(plane.data);
        return page;
    }
    const auto bytes = plane.data.span();
    const std::size_t n =
        static_cast<std::size_t>((bytes.size() + page.strip_bytes - 1) / page.strip_bytes);
    auto strips = core::parallel::parallel_map(n, [&](std::size_t i) {
        const std::uint64_t at = i * page.strip_bytes;
        const auto len = std::min<std::uint64_t>(page.strip_bytes, bytes.size() - at);
        return compress_piece(compression, bytes.subspan(at, len));
    });
    page.strips.reserve(n);
    for (auto& strip : strips) {
        if (!strip) {
            return tl::unexpected(std::move(strip).error());
        }
        page.strips.push_back(std::move(*strip));
    }
    return page;
}

core::Result<void> write_strip_page(std::uint64_t page_index, const StripPage& page,
                                    StripWriter& writer) {
    writer.digests.push_back(page.digest);
    if (page.width == 0 || page.height == 0) {
        return tl::unexpected(core::error::other_error(
            fmt::format("cannot write a {}x{} plane to TIFF", page.width, page.height)));
    }
    auto written = write_page(page_index, page, writer);
    if (!written) {
        return tl::unexpected(tiff_write_error(writer.temp_path, written.error()));
    }
    writer.first_page = false;
    ++writer.pages;
    return {};
}

} // namespace tarnwhistle::ometiff

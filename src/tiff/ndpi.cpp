#include "tiff/ndpi.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::tiff {

namespace {
constexpr std::string_view kFormat = "tiff";
}

namespace decode {

core::Result<JpegTables> old_jpeg_tables(const TiffReader& reader, const PageLayout& page) {
    if (page.compression != 6) return JpegTables{};
    if (page.jpeg_proc && *page.jpeg_proc != 1)
        return core::fail(core::error::unsupported_error(
            fmt::format("old-style JPEG process {} (lossless)", *page.jpeg_proc),
            "Only baseline (process 1) old-style JPEG is decoded.", kFormat));
    const std::uint64_t n = page.planar_configuration == 2 ? 1 : page.samples_per_pixel;
    if (page.jpeg_q_tables.empty() || page.jpeg_dc_tables.empty() || page.jpeg_ac_tables.empty())
        return core::fail(core::error::unsupported_error(
            "old-style JPEG (compression 6) without JPEGQTables/JPEGDCTables/JPEGACTables",
            page.jpeg_interchange_format
                ? "This old-style JPEG page stores one JPEGInterchangeFormat stream instead of "
                  "per-component tables; that layout is not decoded. Re-save the file with "
                  "new-style JPEG (compression 7)."
                : "Re-save the file with new-style JPEG (compression 7) or a lossless codec.",
            kFormat));
    if (n < 1 || n > 4 || page.jpeg_q_tables.size() < n || page.jpeg_dc_tables.size() < n ||
        page.jpeg_ac_tables.size() < n)
        return core::fail(core::error::corrupt_error(
            kFormat, fmt::format("old-style JPEG page with {} components lists {} quantization, {} "
                                 "DC and {} AC tables",
                                 n, page.jpeg_q_tables.size(), page.jpeg_dc_tables.size(),
                                 page.jpeg_ac_tables.size())));
    auto read = [&](std::uint64_t offset, std::uint64_t length) -> core::Result<core::Bytes> {
        const auto end = core::checked_add(offset, length);
        if (offset == 0 || !end || *end > reader.file_len())
            return core::fail(core::error::corrupt_error(
                kFormat,
                fmt::format(
                    "old-style JPEG table ({} bytes at offset {}) lies outside the file ({} "
                    "bytes)",
                    length, offset, reader.file_len()),
                offset));
        return container::read_bytes_at(reader, offset, length);
    };
    std::vector<std::uint8_t> s;
    for (std::uint64_t i = 0; i < n; ++i) {
        TW_TRY(q, read(page.jpeg_q_tables[i], 64));
        s.insert(s.end(), {0xFF, 0xDB, 0x00, 0x43, static_cast<std::uint8_t>(i)});
        s.insert(s.end(), q.data(), q.data() + 64);
    }
    for (int ac = 0; ac < 2; ++ac) {
        const auto& list = ac ? page.jpeg_ac_tables : page.jpeg_dc_tables;
        for (std::uint64_t i = 0; i < n; ++i) {
            TW_TRY(counts, read(list[i], 16));
            unsigned codes = 0;
            for (std::size_t k = 0; k < 16; ++k)
                codes += counts[k];
            if (codes < 1 || codes > 256)
                return core::fail(core::error::corrupt_error(
                    kFormat, fmt::format("old-style JPEG Huffman table with {} codes", codes),
                    list[i]));
            TW_TRY(values, read(list[i] + 16, codes));
            const unsigned len = codes + 19;
            s.insert(s.end(), {0xFF, 0xC4, static_cast<std::uint8_t>(len >> 8),
                               static_cast<std::uint8_t>(len),
                               static_cast<std::uint8_t>((ac ? 0x10 : 0) + i)});
            s.insert(s.end(), counts.data(), counts.data() + 16);
            s.insert(s.end(), values.data(), values.data() + codes);
        }
    }
    if (page.jpeg_restart_interval && *page.jpeg_restart_interval != 0) {
        const auto ri = std::min<std::uint64_t>(*page.jpeg_restart_interval, 65535);
        s.insert(s.end(), {0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(ri >> 8),
                           static_cast<std::uint8_t>(ri)});
    }
    return JpegTables(std::move(s));
}

} // namespace decode

namespace ndpi {

core::Error header_error(std::string detail) {
    return core::error::corrupt_error(kFormat, "NDPI JPEG header: " + detail);
}

core::Error not_sequential_error() {
    return core::error::unsupported_error(
        "NDPI full-resolution JPEG that is not baseline/sequential",
        "Read a reduced-resolution level (--level 1 or higher) instead.", kFormat);
}

core::Result<PageLayout> restart_interval_tiles(const TiffReader& reader, const PageLayout& page,
                                                const std::vector<std::uint64_t>& restarts) {
    if (page.chunk_offsets.empty() || page.chunk_byte_counts.empty())
        return core::fail(header_error("the page has no strip"));
    if (restarts.empty()) return core::fail(header_error("no restart offsets"));
    const std::uint64_t strip = page.chunk_offsets[0];
    const std::uint64_t length = page.chunk_byte_counts[0];
    const std::uint64_t h = restarts[0];
    if (h > (1u << 20) || h > length)
        return core::fail(
            header_error(fmt::format("first restart interval at {}, beyond the header", h)));
    TW_TRY(head, container::read_bytes_at(reader, strip, h));
    if (h < 2 || head[0] != 0xFF || head[1] != 0xD8)
        return core::fail(header_error("the strip does not start with a JPEG SOI marker"));
    auto out = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xFF, 0xD8});
    std::optional<std::size_t> sof_at;
    std::uint64_t mcu_w = 0, mcu_h = 0, interval = 0;
    std::size_t p = 2;
    for (;;) {
        if (p + 1 >= h) return core::fail(header_error("no start-of-scan marker"));
        if (head[p] != 0xFF)
            return core::fail(header_error(fmt::format("expected a marker at byte {}", p)));
        if (p + 4 > h) return core::fail(header_error("truncated segment"));
        const std::uint8_t marker = head[p + 1];
        const std::size_t len = (head[p + 2] << 8) | head[p + 3];
        if (p + 2 + len > h) return core::fail(header_error("truncated segment"));
        const auto copy = [&] {
            out->insert(out->end(), head.data() + p, head.data() + p + 2 + len);
        };
        if (marker == 0xC0 || marker == 0xC1) {
            if (len < 8) return core::fail(header_error("short SOF"));
            const std::size_t nf = head[p + 9];
            if (nf == 0) {
                mcu_w = mcu_h = 8;
            } else {
                if (nf > (len - 7) / 3) return core::fail(header_error("short SOF"));
                unsigned hmax = 1, vmax = 1;
                for (std::size_t k = 0; k < nf; ++k) {
                    const std::uint8_t f = head[p + 11 + 3 * k];
                    hmax = std::max(hmax, static_cast<unsigned>(f >> 4));
                    vmax = std::max(vmax, static_cast<unsigned>(f & 15));
                }
                mcu_w = 8 * hmax;
                mcu_h = 8 * vmax;
            }
            sof_at = out->size();
            copy();
        } else if (marker == 0xDD) {
            if (len < 4) return core::fail(header_error("short DRI"));
            interval = (head[p + 4] << 8) | head[p + 5];
        } else if ((marker >= 0xC2 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            return core::fail(not_sequential_error());
        } else if (marker == 0xDA) {
            copy();
            break;
        } else {
            copy();
        }
        p += 2 + len;
        if (p >= h) return core::fail(header_error("no start-of-scan marker"));
    }
    if (!sof_at) return core::fail(header_error("no frame header (SOF)"));
    if (interval == 0)
        return core::fail(header_error("no restart interval: the page cannot be read by tiles"));
    const std::uint64_t tw = interval * mcu_w;
    const std::uint64_t th = mcu_h;
    auto& hd = *out;
    hd[*sof_at + 5] = static_cast<std::uint8_t>(th >> 8);
    hd[*sof_at + 6] = static_cast<std::uint8_t>(th);
    const std::uint64_t wfield = tw >= 65536 ? 65535 : tw;
    hd[*sof_at + 7] = static_cast<std::uint8_t>(wfield >> 8);
    hd[*sof_at + 8] = static_cast<std::uint8_t>(wfield);
    const std::uint64_t across = (page.width + tw - 1) / tw;
    const std::uint64_t down = (page.height + th - 1) / th;
    if (restarts.size() != across * down)
        return core::fail(
            header_error(fmt::format("{} restart offsets for a {} x {} grid of {}x{} intervals",
                                     restarts.size(), across, down, tw, th)));
    PageLayout tiled = page;
    tiled.tiled = true;
    tiled.chunk_width = static_cast<std::uint32_t>(tw);
    tiled.chunk_height = static_cast<std::uint32_t>(th);
    tiled.chunk_offsets.resize(restarts.size());
    tiled.chunk_byte_counts.resize(restarts.size());
    for (std::size_t i = 0; i < restarts.size(); ++i) {
        const std::uint64_t start = restarts[i];
        const std::uint64_t end = i + 1 < restarts.size() ? restarts[i + 1] : length;
        if (end <= start || end > length)
            return core::fail(header_error(
                fmt::format("restart offset {} ({}) is out of order or past the strip", i, start)));
        tiled.chunk_offsets[i] = strip + start;
        tiled.chunk_byte_counts[i] = end - start;
    }
    tiled.jpeg_tables.reset();
    tiled.restart_offsets.reset();
    tiled.jpeg_header = std::move(out);
    return tiled;
}

} // namespace ndpi
} // namespace tarnwhistle::tiff

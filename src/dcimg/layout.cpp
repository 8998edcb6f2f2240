#include "dcimg/layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "core/byte_cursor.hpp"
#include "core/checked_math.hpp"
#include "core/source/cached_source.hpp"
#include "core/source/capped_read.hpp"
#include "core/text/single_byte.hpp"
#include "core/time/civil_time.hpp"

namespace tarnwhistle::dcimg::layout {

namespace {

using core::load_u16_le;
using core::load_u32_le;
using core::load_u64_le;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kMaxHeaderSize = 1'048'576;
constexpr std::uint64_t kMaxFooterSize = 1'048'576;
constexpr std::size_t kSessionRead = 1024;
constexpr std::size_t kBlockEntries = 32;
// Trailers of small frames share the cache's blocks; frames far apart are read one by one.
constexpr std::uint64_t kStampBlock = 64 * 1024;

core::Error corrupt(std::string detail, std::optional<std::uint64_t> offset = std::nullopt) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}
std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    if (a > UINT64_MAX - b) return std::nullopt;
    return a + b;
}
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return std::nullopt;
    return a * b;
}

// A header field; a field cut off by the end of the file is the truncated-header refusal.
template <class T>
core::Result<T> field(const Bytes& bytes, std::size_t at, std::uint64_t base,
                      std::string_view name) {
    std::optional<T> v;
    if constexpr (sizeof(T) == 4)
        v = load_u32_le(bytes, at);
    else
        v = load_u64_le(bytes, at);
    if (!v)
        return core::fail(
            corrupt(fmt::format("{} at offset {} lies past the end of the file (truncated header)",
                                name, base + at),
                    base + at));
    return *v;
}

std::string latin1_field(const Bytes& b, std::size_t at, std::size_t width) {
    if (at >= b.size()) return {};
    return core::text::latin1_cstr_to_string(
        std::span(b).subspan(at, std::min(width, b.size() - at)));
}

void walk_blocks(DcimgLayout& l, const Bytes& session) {
    const std::uint64_t s = l.header_size;
    struct Block {
        std::uint32_t kind;
        std::uint32_t size;
        std::uint64_t start; // relative to the bytes read at S
    };
    std::vector<Block> blocks;
    std::uint64_t lowest = UINT64_MAX;
    for (std::size_t at = 240; blocks.size() < kBlockEntries && at < lowest; at += 16) {
        if (at + 16 > session.size()) break;
        const std::uint32_t kind = *load_u32_le(session, at);
        const std::uint32_t size = *load_u32_le(session, at + 4);
        const std::uint64_t offset = *load_u64_le(session, at + 8);
        if (kind == 0) continue;
        const std::uint64_t start = saturating_add(160, offset);
        const std::uint64_t end = saturating_add(start, size);
        if (offset == 0 || end > session.size()) {
            l.issues.push_back(
                {s + at,
                 fmt::format("session block (kind {}, {} bytes) at {} lies outside the "
                             "session header",
                             kind, size, saturating_add(s, start)),
                 "bad_table"});
            break;
        }
        blocks.push_back({kind, size, start});
        lowest = std::min(lowest, start);
    }
    for (const Block& b : blocks) {
        const auto at = static_cast<std::size_t>(b.start);
        if (b.kind == 4 && b.size >= 24) {
            const auto stored = load_u32_le(session, at + 12);
            const auto position = load_u32_le(session, at + 16);
            if (stored && position && l.bytes_per_pixel != 0 && l.bytes_per_row != 0 &&
                l.trailer_size >= std::uint64_t{*stored} + 12) {
                const std::uint32_t row = *position / l.bytes_per_row;
                const std::uint32_t column = (*position % l.bytes_per_row) / l.bytes_per_pixel;
                const std::uint32_t count = *stored / l.bytes_per_pixel;
                if (row < l.height && *stored >= l.bytes_per_pixel &&
                    std::uint64_t{column} + count <= l.width)
                    l.stored_pixels = StoredInTrailer{row, column, count};
            }
        }
        if (b.size == 248) {
            l.camera_versions.clear();
            for (const auto& [offset, width] :
                 {std::pair<std::size_t, std::size_t>{0, 32}, {32, 32}, {128, 16}}) {
                std::string v = latin1_field(session, at + offset, width);
                if (!v.empty()) l.camera_versions.push_back(std::move(v));
            }
            if (std::string model = latin1_field(session, at + 64, 64); !model.empty())
                l.camera_model = model;
            std::string serial = latin1_field(session, at + 144, 32);
            if (serial.starts_with("S/N:"))
                serial = core::text::latin1_cstr_to_string(std::span(
                    reinterpret_cast<const std::uint8_t*>(serial.data()) + 4, serial.size() - 4));
            if (!serial.empty()) l.camera_serial = serial;
            const auto x = load_u16_le(session, at + 200);
            const auto w = load_u16_le(session, at + 202);
            const auto y = load_u16_le(session, at + 204);
            const auto h = load_u16_le(session, at + 206);
            if (x && w && y && h && *w != 0 && *h != 0)
                l.sub_array = SensorSubArray{*x, *w, *y, *h};
        }
    }
}

core::Result<void> parse_footer(DcimgLayout& l, const core::Source& source, std::string_view name) {
    const std::uint64_t f = l.footer->position;
    TW_TRY(bytes, read_at_most(source, name, f, 256, l.file_length));
    const auto version = load_u32_le(bytes, 0);
    const auto directory = load_u64_le(bytes, 8);
    const auto size = load_u32_le(bytes, 40);
    if (!version || !directory || !size) {
        l.issues.push_back(
            {f,
             fmt::format("the footer after the last frame (offset {}) is missing: frame "
                         "counters, time stamps and stored pixels are unavailable",
                         f),
             "truncated"});
        l.footer.reset();
        return {};
    }
    if (*version != 7 || *size > kMaxFooterSize || *directory >= *size) {
        l.issues.push_back(
            {f,
             fmt::format("footer at {}: version {}, second structure at +{}, size {}: not a "
                         "footer",
                         f, *version, *directory, *size),
             "bad_footer"});
        l.footer.reset();
        return {};
    }
    l.footer->size = *size;
    const std::uint64_t t = saturating_add(f, *directory);
    TW_TRY(table, read_at_most(source, name, t, 112, l.file_length));
    const std::uint64_t frames = l.frame_count;
    if (const auto counters = load_u64_le(table, 48);
        counters && saturating_add(*counters, saturating_mul(4, frames)) <= *size)
        l.counter_table = f + *counters;
    if (const auto stamps = load_u64_le(table, 64);
        stamps && saturating_add(*stamps, saturating_mul(8, frames)) <= *size)
        l.stamp_table = f + *stamps;
    const auto stored_table = load_u64_le(table, 88);
    const auto position = load_u32_le(table, 100);
    const auto stored = load_u64_le(table, 104);
    if (l.bytes_per_row != 0 && stored_table && position && stored && *stored >= 1 &&
        *stored <= 64 && saturating_add(*stored_table, saturating_mul(*stored, frames)) <= *size) {
        const std::uint32_t row = *position / l.bytes_per_row;
        const std::uint32_t column = (*position % l.bytes_per_row) / l.bytes_per_pixel;
        const auto count = static_cast<std::uint32_t>(*stored / l.bytes_per_pixel);
        if (row < l.height && std::uint64_t{column} + count <= l.width)
            l.stored_pixels = StoredInFooter{f + *stored_table, row, column, count};
    }
    if (saturating_add(f, *size) > l.file_length)
        l.issues.push_back({l.file_length,
                            fmt::format("the footer needs {} bytes at {} but the file ends at {}",
                                        *size, f, l.file_length),
                            "truncated"});
    return {};
}

// D + i × stride + extra, when it fits 64 bits.
std::optional<std::uint64_t> frame_position(const DcimgLayout& l, std::uint64_t i,
                                            std::uint64_t extra) {
    const auto step = checked_mul(i, l.frame_stride);
    if (!step) return std::nullopt;
    const auto start = checked_add(*step, l.data_offset);
    if (!start) return std::nullopt;
    return checked_add(*start, extra);
}

core::Error io_failure(std::string_view name, core::IoError e) {
    return core::error::io_error(name, std::move(e));
}

} // namespace

core::Result<Bytes> read_at_most(const core::Source& source, std::string_view name,
                                 std::uint64_t offset, std::uint64_t n, std::uint64_t file_length) {
    if (offset >= file_length) return Bytes();
    Bytes out(static_cast<std::size_t>(std::min(n, file_length - offset)));
    if (auto r = source.read_exact_at(offset, out); !r)
        return core::fail(io_failure(name, r.error()));
    return out;
}

core::Result<Parsed> open_file(const core::OpenRequest& request) {
    TW_TRY(source, core::source::open_input(request));
    const std::string& name = request.path;
    auto length = source->len();
    if (!length) return core::fail(io_failure(name, length.error()));
    DcimgLayout l;
    l.file_length = *length;
    TW_TRY(head, read_at_most(*source, name, 0, 80, l.file_length));
    static constexpr std::uint8_t kSignature[8] = {'D', 'C', 'I', 'M', 'G', 0, 0, 0};
    if (head.size() < 8 || !std::equal(kSignature, kSignature + 8, head.begin()))
        return core::fail(corrupt(
            "missing DCIMG signature (the file must start with `DCIMG` and three NUL bytes)", 0));
    TW_TRY(version, field<std::uint32_t>(head, 8, 0, "format version"));
    if (version != kVersionPacked && version != kVersionFramed)
        return core::fail(
            core::error::unsupported_error(fmt::format("DCIMG format version {:#x}", version),
                                           "Only versions 7 and 0x1000000 are known "
                                           "(docs/formats/dcimg.md); please share a sample file.",
                                           kFormat));
    l.version = version;
    l.framed = version == kVersionFramed;
    TW_TRY(sessions, field<std::uint32_t>(head, 32, 0, "session count"));
    TW_TRY(file_frames, field<std::uint32_t>(head, 36, 0, "frame count"));
    TW_TRY(header_size, field<std::uint32_t>(head, 40, 0, "header size"));
    TW_TRY(declared, field<std::uint64_t>(head, 48, 0, "file size"));
    l.session_count = sessions;
    l.declared_size = declared;
    if (header_size < 48 || header_size > kMaxHeaderSize)
        return core::fail(corrupt(fmt::format("implausible header size {}", header_size), 40));
    l.header_size = header_size;
    if (sessions != 1)
        l.issues.push_back(
            {32, fmt::format("the header declares {} sessions; only the first is read", sessions),
             "sessions"});

    const std::uint64_t s = l.header_size;
    TW_TRY(session, read_at_most(*source, name, s, kSessionRead, l.file_length));
    if (l.framed) {
        TW_TRY(session_size, field<std::uint64_t>(session, 0, s, "session size"));
        TW_TRY(frames, field<std::uint32_t>(session, 60, s, "frame count"));
        TW_TRY(bpp, field<std::uint32_t>(session, 64, s, "bytes per pixel"));
        TW_TRY(width, field<std::uint32_t>(session, 72, s, "width"));
        TW_TRY(height, field<std::uint32_t>(session, 76, s, "height"));
        TW_TRY(row, field<std::uint32_t>(session, 80, s, "bytes per row"));
        TW_TRY(frame, field<std::uint32_t>(session, 84, s, "bytes per frame"));
        TW_TRY(data, field<std::uint64_t>(session, 96, s, "data offset"));
        l.session_size = session_size;
        l.frame_count = frames;
        l.bytes_per_pixel = bpp;
        l.width = width;
        l.height = height;
        l.bytes_per_row = row;
        l.bytes_per_frame = frame;
        const auto d = checked_add(s, data);
        if (!d) return core::fail(corrupt("data offset overflows", s + 96));
        l.data_offset = *d;
        const auto stride = load_u32_le(session, 116);
        const auto trailer = load_u32_le(session, 124);
        if (stride && trailer &&
            std::uint64_t{*stride} == std::uint64_t{*trailer} + l.bytes_per_frame &&
            *trailer >= 12 && *trailer <= 4096) {
            l.trailer_size = *trailer;
            l.frame_stride = *stride;
        } else {
            l.issues.push_back(
                {s + 116,
                 fmt::format("frame stride {} and trailer size {} disagree with {} bytes per "
                             "frame; assuming a 32-byte trailer",
                             stride.value_or(0), trailer.value_or(0), l.bytes_per_frame),
                 "trailer"});
            l.trailer_size = 32;
            l.frame_stride = l.bytes_per_frame + 32;
        }
        walk_blocks(l, session);
    } else {
        TW_TRY(session_size, field<std::uint64_t>(session, 0, s, "session size"));
        TW_TRY(frames, field<std::uint32_t>(session, 32, s, "frame count"));
        TW_TRY(bpp, field<std::uint32_t>(session, 36, s, "bytes per pixel"));
        TW_TRY(width, field<std::uint32_t>(session, 44, s, "width"));
        TW_TRY(row, field<std::uint32_t>(session, 48, s, "bytes per row"));
        TW_TRY(height, field<std::uint32_t>(session, 52, s, "height"));
        TW_TRY(frame, field<std::uint32_t>(session, 56, s, "bytes per frame"));
        TW_TRY(data, field<std::uint32_t>(session, 68, s, "data offset"));
        TW_TRY(data_size, field<std::uint64_t>(session, 72, s, "session data size"));
        l.session_size = session_size;
        l.frame_count = frames;
        l.bytes_per_pixel = bpp;
        l.width = width;
        l.height = height;
        l.bytes_per_row = row;
        l.bytes_per_frame = frame;
        l.data_offset = s + data;
        l.frame_stride = l.bytes_per_frame;
        if (const auto f = checked_add(s, data_size)) l.footer = Footer{*f, std::nullopt};
    }
    if (file_frames != l.frame_count)
        l.issues.push_back(
            {36,
             fmt::format("the file header declares {} frames, the session header {}; the "
                         "session header is used",
                         file_frames, l.frame_count),
             "frame_count"});
    if (l.bytes_per_pixel != 1 && l.bytes_per_pixel != 2)
        return core::fail(core::error::unsupported_error(
            fmt::format("{} bytes per pixel", l.bytes_per_pixel),
            "Only 8- and 16-bit frames are known (docs/formats/dcimg.md).", kFormat));
    if (l.width == 0 || l.height == 0 ||
        std::uint64_t{l.width} * l.bytes_per_pixel > l.bytes_per_row ||
        std::uint64_t{l.bytes_per_row} * l.height != l.bytes_per_frame)
        return core::fail(corrupt(
            fmt::format("inconsistent frame geometry: {} \u00d7 {} pixels of {} bytes, {} "
                        "bytes per row, {} bytes per frame",
                        l.width, l.height, l.bytes_per_pixel, l.bytes_per_row, l.bytes_per_frame)));
    if (!l.framed && l.footer) TW_CHECK(parse_footer(l, *source, name));

    Parsed parsed{std::move(l), std::move(source), std::nullopt, std::nullopt};
    TW_TRY(first, frame_stamps(parsed.layout, parsed.source, name, 0, 1));
    if (!first.empty()) parsed.first_stamp = first.front();
    if (parsed.layout.frame_count > 1) {
        TW_TRY(last,
               frame_stamps(parsed.layout, parsed.source, name, parsed.layout.frame_count - 1, 1));
        if (!last.empty()) parsed.last_stamp = last.front();
    } else {
        parsed.last_stamp = parsed.first_stamp;
    }
    return parsed;
}

core::Result<std::vector<FrameStamp>> frame_stamps(const DcimgLayout& l,
                                                   const core::SourcePtr& source,
                                                   std::string_view name, std::uint32_t first,
                                                   std::uint32_t count) {
    std::vector<FrameStamp> out;
    const std::uint64_t end64 =
        std::min<std::uint64_t>(std::uint64_t{first} + count, l.frame_count);
    if (end64 <= first) return out;
    const auto end = static_cast<std::uint32_t>(end64);
    if (l.framed) {
        // Neighbouring trailers of small frames come from one cached block instead of a read each.
        core::SourcePtr from = source;
        if (l.frame_stride < kStampBlock && end - first > 1)
            from = std::make_shared<core::CachedSource>(source, kStampBlock, 4);
        out.reserve(end - first);
        for (std::uint32_t i = first; i < end; ++i) {
            const auto at = frame_position(l, i, l.bytes_per_frame);
            if (!at) break;
            TW_TRY(bytes, read_at_most(*from, name, *at, 12, l.file_length));
            const auto counter = load_u32_le(bytes, 0);
            const auto seconds = load_u32_le(bytes, 4);
            const auto micro = load_u32_le(bytes, 8);
            if (!counter || !seconds || !micro) break;
            out.push_back(FrameStamp{*counter, *seconds, *micro});
        }
        return out;
    }
    if (!l.counter_table || !l.stamp_table) return out;
    const std::uint64_t n = end - first;
    TW_TRY(counters, read_at_most(*source, name, *l.counter_table + 4 * std::uint64_t{first}, 4 * n,
                                  l.file_length));
    TW_TRY(stamps, read_at_most(*source, name, *l.stamp_table + 8 * std::uint64_t{first}, 8 * n,
                                l.file_length));
    out.reserve(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < n; ++k) {
        const auto counter = load_u32_le(counters, 4 * k);
        const auto seconds = load_u32_le(stamps, 8 * k);
        const auto micro = load_u32_le(stamps, 8 * k + 4);
        if (!counter || !seconds || !micro) break;
        out.push_back(FrameStamp{*counter, *seconds, *micro});
    }
    return out;
}

core::Result<std::optional<Bytes>> read_stored_pixels(const DcimgLayout& l,
                                                      const core::Source& source,
                                                      std::string_view name, std::uint32_t frame) {
    std::optional<std::uint64_t> at;
    std::uint64_t size = 0;
    if (const auto* t = std::get_if<StoredInTrailer>(&l.stored_pixels)) {
        size = std::uint64_t{t->count} * l.bytes_per_pixel;
        at = frame_position(l, frame, l.bytes_per_frame + 12);
    } else if (const auto* f = std::get_if<StoredInFooter>(&l.stored_pixels)) {
        size = std::uint64_t{f->count} * l.bytes_per_pixel;
        if (const auto offset = checked_mul(frame, size)) at = checked_add(*offset, f->table);
    } else {
        return std::optional<Bytes>();
    }
    if (!at) return std::optional<Bytes>();
    TW_TRY(bytes, read_at_most(source, name, *at, size, l.file_length));
    if (bytes.size() < size) return std::optional<Bytes>();
    return std::optional<Bytes>(std::move(bytes));
}

std::string timestamp_text(std::uint32_t seconds, std::uint32_t microseconds) {
    std::string base =
        core::time::format_unix_seconds(seconds, 0).value_or("1970-01-01T00:00:00.000Z");
    base.resize(base.size() - 5); // ".000Z"
    return fmt::format("{}.{:06}Z", base, std::min<std::uint32_t>(microseconds, 999'999));
}

std::uint32_t complete_frames(const DcimgLayout& l) {
    if (l.file_length <= l.data_offset || l.frame_stride == 0) return 0;
    const std::uint64_t available = l.file_length - l.data_offset;
    std::uint64_t complete = available / l.frame_stride;
    if (available % l.frame_stride >= l.bytes_per_frame) ++complete;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(complete, l.frame_count));
}

} // namespace tarnwhistle::dcimg::layout

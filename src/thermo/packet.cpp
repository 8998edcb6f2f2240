#include "thermo/packet.hpp"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace tarnwhistle::thermo::packet {
namespace {

using bytes::corrupt;
using bytes::RawCursor;

constexpr std::uint32_t kMaxPeaks = 1u << 24;
constexpr std::uint32_t kMaxWindows = 4096;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

bool multi_range(std::uint32_t n) {
    return n >= 2 && n <= 64;
}

// Walks the centroid segments with the given words per peak; true when they fill the list exactly.
bool trial_walk(RawCursor c, std::uint64_t start, std::uint32_t segments, std::uint32_t words,
                std::uint64_t list_words) {
    std::uint64_t total = 0;
    if (!c.seek(start)) return false;
    for (std::uint32_t s = 0; s < segments; ++s) {
        auto p = c.read_u32();
        if (!p) return false;
        total += std::uint64_t{*p} * words + 1;
        if (total > list_words) return false;
        if (!c.seek(start + 4 * total)) return false;
    }
    return total == list_words;
}

core::Result<ScanPacket> decode_window_packet(const layout::RawFile& f,
                                              const layout::ScanIndexEntry& row,
                                              std::uint64_t scan) {
    const auto s = row.packet_size;
    if (s == 0) return core::fail(corrupt(fmt::format("scan {}: window count missing", scan), 0));
    const std::uint32_t w = s - 1;
    if (w > kMaxWindows)
        return core::fail(corrupt(fmt::format("scan {}: implausible window count {}", scan, w), 0));
    const auto abs = saturating_add(f.run_header.streams.scan_data, row.packet_offset);
    TW_TRY(data,
           bytes::read_region(*f.source, f.path, abs, std::uint64_t{s} * 28, "window record"));
    RawCursor c(data, abs);
    WindowBlock b;
    TW_TRY(lead, c.read_u32());
    b.lead_word = lead;
    b.records.reserve(std::min<std::uint64_t>(w, c.remaining() / 28));
    for (std::uint32_t i = 0; i < w; ++i) {
        WindowRecord r;
        TW_TRY(a, c.read_u32());
        TW_TRY(bw, c.read_u32());
        TW_TRY(off, c.read_u64());
        TW_TRY(cw, c.read_u32());
        TW_TRY(d, c.read_u32());
        TW_TRY(e, c.read_u32());
        r.word_a = a;
        r.word_b = bw;
        r.peak_offset = off;
        r.word_c = cw;
        r.word_d = d;
        r.word_e = e;
        b.records.push_back(r);
    }
    TW_TRY(t0, c.read_u64());
    TW_TRY(t1, c.read_u64());
    b.trailer[0] = t0;
    b.trailer[1] = t1;
    const auto count_at = c.absolute();
    TW_TRY(peak_bytes, c.read_u32());
    if (peak_bytes % 8 != 0)
        return core::fail(corrupt(
            fmt::format("window record lists {} peak bytes, not a multiple of 8", peak_bytes),
            count_at));
    b.peak_byte_count = peak_bytes;
    TW_TRY(trailing, c.read_u32());
    b.trailing_word = trailing;
    ScanPacket p;
    const std::uint64_t n = peak_bytes / 8;
    if (n > 0) {
        if (b.records.empty())
            return core::fail(corrupt(fmt::format("scan {}: peaks but no window", scan), abs));
        const auto first = b.records.front().peak_offset;
        if (first > UINT64_MAX - 9 * n || first + 9 * n != row.packet_offset)
            return core::fail(corrupt(fmt::format("scan {}: {} peaks at offset {}, do not end "
                                                  "where the window record begins ({})",
                                                  scan, n, first, row.packet_offset),
                                      abs));
        const auto at = saturating_add(f.run_header.streams.scan_data, first);
        TW_TRY(peaks, bytes::read_region(*f.source, f.path, at, 9 * n, "window-record peaks"));
        RawCursor pc(peaks, at);
        p.centroids.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            TW_TRY(mz, pc.read_f32());
            TW_TRY(intensity, pc.read_f32());
            p.centroids.push_back({static_cast<double>(mz), intensity});
        }
        TW_TRY(flags, pc.take(n));
        p.peak_flag_bytes.assign(flags.begin(), flags.end());
    }
    p.windows = std::move(b);
    return p;
}

} // namespace

std::uint64_t packet_byte_size(const layout::ScanIndexEntry& row) {
    if (row.packet_type == 15) return std::uint64_t{row.packet_size} * 8;
    if (row.packet_type == 24)
        return (row.packet_size > 0 ? std::uint64_t{row.packet_size} - 1 : 0) * 28 + 28;
    return row.packet_size;
}

ScanPacket decode_peak_list(std::span<const std::uint8_t> data) {
    ScanPacket p;
    const auto n = data.size() / 8;
    p.centroids.reserve(n);
    p.peak_flag_bytes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto* r = data.data() + i * 8;
        const std::uint8_t flag = r[0];
        const std::uint32_t mantissa =
            r[1] | (std::uint32_t{r[2]} << 8) | (std::uint32_t{r[3]} << 16);
        const std::uint16_t whole = static_cast<std::uint16_t>(r[4] | (r[5] << 8));
        const std::uint16_t frac = static_cast<std::uint16_t>(r[6] | (r[7] << 8));
        const double intensity = std::pow(8.0, flag & 3) * mantissa;
        p.centroids.push_back({whole + frac / 65536.0, static_cast<float>(intensity)});
        p.peak_flag_bytes.push_back(flag);
    }
    return p;
}

core::Result<ScanPacket> decode_standard_packet(std::span<const std::uint8_t> data,
                                                std::uint64_t abs, std::uint64_t scan) {
    RawCursor c(data, abs);
    ScanPacket p;
    auto& h = p.header;
    TW_TRY(range_count, c.read_u32());
    TW_TRY(profile_words, c.read_u32());
    TW_TRY(centroid_words, c.read_u32());
    TW_TRY(layout_flags, c.read_u32());
    TW_TRY(flag_words, c.read_u32());
    TW_TRY(s1, c.read_u32());
    TW_TRY(s2, c.read_u32());
    TW_TRY(s3, c.read_u32());
    TW_TRY(lo, c.read_f32());
    TW_TRY(hi, c.read_f32());
    h = {range_count, profile_words, centroid_words, layout_flags, flag_words, {s1, s2, s3}, lo,
         hi};
    p.mass_ranges.emplace_back(lo, hi);
    if (multi_range(range_count)) {
        for (std::uint32_t i = 1; i < range_count; ++i) {
            TW_TRY(l, c.read_f32());
            TW_TRY(u, c.read_f32());
            p.mass_ranges.emplace_back(l, u);
        }
        if (profile_words != 0)
            return core::fail(core::error::unsupported_error(
                "profile data of multi-range (SIM) scans",
                "Only centroided multi-range scans have been seen; read the scan's centroids "
                "(`--centroid`) or convert with the vendor's software.",
                bytes::kFormat));
    }
    const auto profile_start = c.pos();
    const auto profile_end = profile_start + 4 * std::uint64_t{profile_words};
    if (profile_words > 0) {
        ProfileBlock prof;
        TW_TRY(base, c.read_f64());
        TW_TRY(step, c.read_f64());
        TW_TRY(chunk_count, c.read_u32());
        TW_TRY(bin_count, c.read_u32());
        prof.base = base;
        prof.step = step;
        prof.bin_count = bin_count;
        prof.chunks.reserve(std::min<std::uint64_t>(chunk_count, c.remaining() / 8));
        const bool offsets = (layout_flags & 0x80) != 0;
        for (std::uint32_t i = 0; i < chunk_count; ++i) {
            const auto chunk_at = c.absolute();
            ProfileChunk ch;
            TW_TRY(first_bin, c.read_u32());
            TW_TRY(k, c.read_u32());
            ch.first_bin = first_bin;
            if (offsets) {
                TW_TRY(off, c.read_f32());
                ch.mz_offset = off;
            }
            if (c.remaining() / 4 < k)
                return core::fail(corrupt(
                    fmt::format("profile chunk of {} bins runs past the packet", k), chunk_at));
            TW_TRY(values, c.take(std::uint64_t{k} * 4));
            ch.intensities.resize(k);
            if (k > 0) std::memcpy(ch.intensities.data(), values.data(), values.size());
            prof.chunks.push_back(std::move(ch));
        }
        if (c.pos() != profile_end)
            return core::fail(corrupt(fmt::format("profile chunks end at word {} but the header "
                                                  "says {}",
                                                  (c.pos() - profile_start) / 4, profile_words),
                                      c.absolute()));
        p.profile = std::move(prof);
    }
    if (profile_end > c.len())
        return core::fail(bytes::past_end_error(
            c.absolute(), profile_end > c.pos() ? profile_end - c.pos() : 0, c.remaining()));
    TW_CHECK(c.seek(profile_end));
    if (centroid_words > 0) {
        const auto list_start = c.pos();
        const std::uint32_t segments = multi_range(range_count) ? range_count : 1;
        std::uint32_t width = 0;
        if (trial_walk(c, list_start, segments, 2, centroid_words))
            width = 2;
        else if (trial_walk(c, list_start, segments, 3, centroid_words))
            width = 3;
        if (width == 0) {
            TW_TRY(first, c.read_u32());
            return core::fail(corrupt(fmt::format("centroid list of {} peaks ({} segment(s)) does "
                                                  "not fit its {} words",
                                                  first, segments, centroid_words),
                                      abs + list_start));
        }
        for (std::uint32_t s = 0; s < segments; ++s) {
            TW_TRY(count, c.read_u32());
            p.centroids.reserve(p.centroids.size() +
                                std::min<std::uint64_t>(count, c.remaining() / 8));
            for (std::uint32_t i = 0; i < count; ++i) {
                double mz = 0;
                if (width == 2) {
                    TW_TRY(m, c.read_f32());
                    mz = m;
                } else {
                    TW_TRY(m, c.read_f64());
                    mz = m;
                }
                TW_TRY(intensity, c.read_f32());
                p.centroids.push_back({mz, intensity});
            }
        }
    }
    p.peak_flag_words.reserve(std::min<std::uint64_t>(flag_words, c.remaining() / 4));
    for (std::uint32_t i = 0; i < flag_words; ++i) {
        TW_TRY(w, c.read_u32());
        p.peak_flag_words.push_back(w);
    }
    const std::uint64_t r = multi_range(range_count) ? 2 * std::uint64_t{range_count} - 2 : 0;
    const std::uint64_t described =
        40 + 4 * (std::uint64_t{profile_words} + centroid_words + flag_words + s1 + s2 + s3 + r);
    if (described != data.size())
        return core::fail(corrupt(fmt::format("scan {}: packet header describes {} bytes, index "
                                              "says {}",
                                              scan, described, data.size()),
                                  abs));
    return p;
}

core::Result<ScanPacket> decode_scan_packet(const layout::RawFile& f, std::uint64_t index) {
    const auto& row = f.scan_index[index];
    const std::uint64_t scan = index + f.run_header.first_scan;
    if (row.packet_type == 15) {
        const auto n = row.packet_size;
        if (n > kMaxPeaks)
            return core::fail(
                corrupt(fmt::format("scan {}: implausible peak count {}", scan, n), 0));
        const auto abs = saturating_add(f.run_header.streams.scan_data, row.packet_offset);
        TW_TRY(data, bytes::read_region(*f.source, f.path, abs, std::uint64_t{n} * 8, "peak list"));
        return decode_peak_list(data);
    }
    if (row.packet_type == 24) return decode_window_packet(f, row, scan);
    const auto& base = f.run_header.streams.scan_data;
    if (base > UINT64_MAX - row.packet_offset)
        return core::fail(corrupt("scan data offset overflows", 0));
    const auto abs = base + row.packet_offset;
    TW_TRY(data, bytes::read_region(*f.source, f.path, abs, row.packet_size, "scan data packet"));
    return decode_standard_packet(data, abs, scan);
}

} // namespace tarnwhistle::thermo::packet

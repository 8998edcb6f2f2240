#include "blackrock/nsx.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"
#include "core/checked_math.hpp"
#include "core/text/single_byte.hpp"

namespace tarnwhistle::blackrock::nsx {

namespace {

constexpr std::uint64_t kHeadBytes = 65'536;
constexpr std::uint64_t kPtpResolution = 1'000'000'000;
constexpr std::uint64_t kProbeThreshold = 64ULL << 20;
constexpr std::uint64_t kMaxChunkPackets = 65'536;

core::Error corrupt(std::string detail, std::optional<std::uint64_t> offset = std::nullopt) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

core::Finding finding(core::Severity severity, std::string code, std::string message,
                      std::optional<std::uint64_t> offset = std::nullopt) {
    return {severity, std::move(code), std::move(message), offset};
}

template <class T> T at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return *core::load<T>(bytes, offset, core::Endian::Little);
}

std::string text_field(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    return core::text::latin1_cstr_to_string(bytes.subspan(offset, width));
}

core::Result<void> need(std::span<const std::uint8_t> head, std::size_t bytes, const char* what,
                        std::uint64_t file_size) {
    if (head.size() >= bytes) return {};
    return core::fail(
        corrupt(fmt::format("header ends before {} (file is {} bytes)", what, file_size)));
}

std::string percent_text(double p) {
    return fmt::format("{:.1f}", p);
}

void scan_ptp(const core::Source& source, const std::string& name, NsxFile& f,
              std::uint64_t first_timestamp, bool full_scan, std::vector<core::Finding>& findings,
              core::Result<void>& status) {
    const std::uint64_t frame = 2 * f.channels.size();
    const std::uint64_t stride = 13 + frame;
    const std::uint64_t rem = f.file_size - f.data_offset;
    const std::uint64_t count = rem / stride;
    if (rem % stride != 0) {
        findings.push_back(
            finding(core::Severity::Error, "truncated",
                    fmt::format("{} bytes after the last whole one-sample packet", rem % stride),
                    f.data_offset + count * stride));
    }
    if (rem < stride) return;
    f.ptp_stride = stride;
    f.ptp_packet_count = count;
    f.packets.push_back({f.data_offset, f.data_offset + 13, first_timestamp, 1});
    const double dt = static_cast<double>(f.period) / 30000.0 * 1e9;
    const double t0 = static_cast<double>(first_timestamp);

    auto timestamp_at = [&](std::uint64_t k) -> core::Result<std::uint64_t> {
        TW_TRY(bytes, read_clamped(source, name, f.file_size, f.data_offset + k * stride, 13));
        if (bytes.size() < 13) return std::uint64_t{0};
        return at<std::uint64_t>(bytes, 1);
    };

    const auto span_bytes = core::checked_mul(count, stride);
    if (!full_scan && (!span_bytes || *span_bytes > kProbeThreshold)) {
        bool gap_free = true;
        for (std::uint64_t i = 0; i < 64 && gap_free; ++i) {
            const std::uint64_t k = i * (count - 1) / 63;
            auto t = timestamp_at(k);
            if (!t) {
                status = core::fail(t.error());
                return;
            }
            const double expected = t0 + static_cast<double>(k) * dt;
            if (std::fabs(static_cast<double>(*t) - expected) > dt / 2.0) gap_free = false;
        }
        if (gap_free) {
            f.sweeps.push_back({0, count, count, first_timestamp});
            f.timestamps_probed = true;
            return;
        }
    }
    // Every timestamp, read in blocks of a bounded number of bytes.
    const std::uint64_t per_chunk =
        std::clamp<std::uint64_t>(kBlockBytes / stride, 1, kMaxChunkPackets);
    std::uint64_t previous = 0;
    for (std::uint64_t first = 0; first < count; first += per_chunk) {
        const std::uint64_t n = std::min(per_chunk, count - first);
        auto block =
            read_clamped(source, name, f.file_size, f.data_offset + first * stride, n * stride);
        if (!block) {
            status = core::fail(block.error());
            return;
        }
        for (std::uint64_t j = 0; j < n; ++j) {
            const std::uint64_t k = first + j;
            const std::size_t o = static_cast<std::size_t>(j * stride);
            const std::uint64_t t = o + 13 <= block->size() ? at<std::uint64_t>(*block, o + 1) : 0;
            const double step = static_cast<double>(t) - static_cast<double>(previous);
            if (k == 0 || std::fabs(step - dt) > dt / 2.0) {
                if (f.sweeps.size() >= kMaxListed) {
                    findings.push_back(finding(
                        core::Severity::Error, "bad_packet",
                        fmt::format("more than {} gap-separated runs of one-sample packets; the "
                                    "runs from packet {} on are not listed",
                                    kMaxListed, k)));
                    return;
                }
                f.sweeps.push_back({k, 0, 0, t});
            }
            ++f.sweeps.back().packet_count;
            ++f.sweeps.back().sample_count;
            previous = t;
        }
    }
}

} // namespace

core::Result<std::vector<std::uint8_t>> read_clamped(const core::Source& source,
                                                     const std::string& name,
                                                     std::uint64_t file_size, std::uint64_t offset,
                                                     std::uint64_t length) {
    std::vector<std::uint8_t> out;
    if (offset >= file_size) return out;
    out.resize(static_cast<std::size_t>(std::min(length, file_size - offset)));
    if (auto r = source.read_exact_at(offset, out); !r) {
        return core::fail(core::error::io_error(name, r.error()));
    }
    return out;
}

std::string_view variant_text(NsxVariant variant) {
    switch (variant) {
    case NsxVariant::Spec21:
        return "2.1";
    case NsxVariant::Spec22:
        return "2.2/2.3";
    case NsxVariant::Spec30:
        return "3.0";
    }
    return "2.1";
}

std::optional<std::string> time_origin_text(std::span<const std::uint8_t> header,
                                            std::size_t offset) {
    if (offset > header.size() || header.size() - offset < 16) return std::nullopt;
    std::uint16_t v[8];
    for (std::size_t i = 0; i < 8; ++i)
        v[i] = at<std::uint16_t>(header, offset + 2 * i);
    const auto [year, month, weekday, day, hour, minute, second, ms] =
        std::tuple{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    (void)weekday;
    if (year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60 || ms > 999) {
        return std::nullopt;
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, month, day, hour, minute,
                       second, ms);
}

std::string channel_name_2_1(std::uint32_t electrode_id) {
    return electrode_id <= 128 ? fmt::format("chan{}", electrode_id)
                               : fmt::format("ainp{}", electrode_id - 128);
}

double uv_per_count(std::uint16_t factor) {
    return factor == 21516 ? 152.592547 : static_cast<double>(factor) / 1000.0;
}

core::Result<NsxFile> parse(const core::Source& source, const std::string& name,
                            std::uint64_t file_size, const std::optional<NevScaling>& companion,
                            bool full_scan) {
    TW_TRY(head_bytes, read_clamped(source, name, file_size, 0, kHeadBytes));
    std::span<const std::uint8_t> head = head_bytes;
    NsxFile f;
    f.file_size = file_size;
    const std::string_view id =
        head.size() >= 8 ? std::string_view(reinterpret_cast<const char*>(head.data()), 8) : "";
    if (id == "NEURALSG") {
        f.variant = NsxVariant::Spec21;
    } else if (id == "NEURALCD") {
        f.variant = NsxVariant::Spec22;
    } else if (id == "BRSMPGRP") {
        f.variant = NsxVariant::Spec30;
    } else {
        return core::fail(
            corrupt("no NSx signature (`NEURALSG`, `NEURALCD`, `BRSMPGRP`) at byte 0", 0));
    }

    if (f.variant == NsxVariant::Spec21) {
        TW_CHECK(need(head, 24, "the label", file_size));
        f.label = text_field(head, 8, 16);
        TW_CHECK(need(head, 28, "the period", file_size));
        f.period = at<std::uint32_t>(head, 24);
        TW_CHECK(need(head, 32, "the channel count", file_size));
        const std::uint32_t n = at<std::uint32_t>(head, 28);
        if (n == 0 || n > 65'535)
            return core::fail(corrupt(fmt::format("channel count {}", n), 28));
        f.timestamp_resolution = 30000;
        f.data_offset = 32 + 4 * static_cast<std::uint64_t>(n);
        bool missing = false;
        for (std::uint32_t i = 0; i < n; ++i) {
            TW_CHECK(
                need(head, 36 + 4 * static_cast<std::size_t>(i), "the electrode ids", file_size));
            const std::uint32_t raw = at<std::uint32_t>(head, 32 + 4 * static_cast<std::size_t>(i));
            NsxChannel ch;
            ch.index = i;
            ch.electrode_id = static_cast<std::uint16_t>(std::min<std::uint32_t>(raw, 65'535));
            ch.label = channel_name_2_1(ch.electrode_id);
            if (companion) {
                const auto it = companion->factors.find(ch.electrode_id);
                if (it != companion->factors.end()) {
                    ch.scale = uv_per_count(it->second);
                    ch.units = "uV";
                } else {
                    missing = true;
                }
            }
            f.channels.push_back(std::move(ch));
        }
        if (!companion) {
            f.findings.push_back(finding(
                core::Severity::Warning, "no_scaling",
                "spec 2.1 NSx files carry no analog range; no companion .nev with the same name "
                "was found, so values are raw counts"));
        } else {
            if (missing || companion->factors.empty()) {
                f.findings.push_back(finding(core::Severity::Warning, "partial_scaling",
                                             "the companion .nev lacks a waveform header for some "
                                             "electrodes; those channels are raw counts"));
            }
            f.scaling_source = companion->name;
        }
        if (file_size < f.data_offset) {
            return core::fail(corrupt("file ends inside the header", file_size));
        }
        const std::uint64_t frame = 2 * static_cast<std::uint64_t>(n);
        const std::uint64_t bytes = file_size - f.data_offset;
        const std::uint64_t frames = bytes / frame;
        if (bytes % frame != 0) {
            f.findings.push_back(finding(
                core::Severity::Warning, "partial_sample",
                fmt::format("{} bytes after the last whole sample are ignored", bytes % frame)));
        }
        f.packets.push_back({f.data_offset, f.data_offset, 0, frames});
        f.sweeps.push_back({0, 1, frames, 0});
        return f;
    }

    TW_CHECK(need(head, 14, "the header length", file_size));
    f.has_version = true;
    f.major = head[8];
    f.minor = head[9];
    const std::uint32_t declared = at<std::uint32_t>(head, 10);
    if (head.size() >= 30) f.label = text_field(head, 14, 16);
    if (head.size() >= 286) f.comment = text_field(head, 30, 256);
    TW_CHECK(need(head, 290, "the period", file_size));
    f.period = at<std::uint32_t>(head, 286);
    TW_CHECK(need(head, 294, "the timestamp resolution", file_size));
    f.timestamp_resolution = at<std::uint32_t>(head, 290);
    f.time_origin = time_origin_text(head, 294);
    TW_CHECK(need(head, 314, "the channel count", file_size));
    const std::uint32_t n = at<std::uint32_t>(head, 310);
    if (n == 0 || n > 65'535) return core::fail(corrupt(fmt::format("channel count {}", n), 310));
    const std::uint64_t expected = 314 + 66 * static_cast<std::uint64_t>(n);
    if (declared != expected) {
        f.findings.push_back(finding(
            core::Severity::Warning, "header_length_mismatch",
            fmt::format("header says {} bytes; 314 + 66 × {} channels = {}", declared, n, expected),
            10));
    }
    f.data_offset = declared;
    if (head.size() < expected && head.size() == kHeadBytes) {
        TW_TRY(longer, read_clamped(source, name, file_size, 0, expected));
        head_bytes = std::move(longer);
        head = head_bytes;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t r = 314 + 66 * static_cast<std::size_t>(i);
        if (head.size() < r + 66)
            return core::fail(corrupt("file ends inside the channel headers", r));
        if (head[r] != 'C' || head[r + 1] != 'C') {
            f.findings.push_back(
                finding(core::Severity::Warning, "bad_channel_header",
                        fmt::format("channel header {} does not start with `CC`", i), r));
        }
        NsxChannel ch;
        ch.index = i;
        ch.electrode_id = at<std::uint16_t>(head, r + 2);
        ch.label = text_field(head, r + 4, 16);
        ch.connector = head[r + 20];
        ch.pin = head[r + 21];
        ch.min_digital = at<std::int16_t>(head, r + 22);
        ch.max_digital = at<std::int16_t>(head, r + 24);
        ch.min_analog = at<std::int16_t>(head, r + 26);
        ch.max_analog = at<std::int16_t>(head, r + 28);
        ch.units = text_field(head, r + 30, 16);
        ch.highpass = NsxFilter{at<std::uint32_t>(head, r + 46), at<std::uint32_t>(head, r + 50),
                                at<std::uint16_t>(head, r + 54)};
        ch.lowpass = NsxFilter{at<std::uint32_t>(head, r + 56), at<std::uint32_t>(head, r + 60),
                               at<std::uint16_t>(head, r + 64)};
        if (*ch.max_digital == *ch.min_digital) {
            f.findings.push_back(finding(
                core::Severity::Warning, "bad_scaling",
                fmt::format(
                    "channel {}: min and max digital value are equal; values are raw counts", i)));
        } else {
            ch.scale =
                (static_cast<double>(*ch.max_analog) - static_cast<double>(*ch.min_analog)) /
                (static_cast<double>(*ch.max_digital) - static_cast<double>(*ch.min_digital));
            ch.offset = static_cast<double>(*ch.min_analog) -
                        static_cast<double>(*ch.min_digital) * ch.scale;
        }
        f.channels.push_back(std::move(ch));
    }

    // The packet index.
    const std::uint64_t h = f.variant == NsxVariant::Spec30 ? 13 : 9;
    const std::uint64_t frame = 2 * static_cast<std::uint64_t>(n);
    if (file_size <= f.data_offset) {
        f.findings.push_back(
            finding(core::Severity::Warning, "no_data", "the file ends after its header"));
        return f;
    }
    auto packet_header = [&](std::uint64_t o) -> core::Result<std::vector<std::uint8_t>> {
        return read_clamped(source, name, file_size, o, h);
    };
    auto timestamp_of = [&](std::span<const std::uint8_t> b) -> std::uint64_t {
        return h == 13 ? at<std::uint64_t>(b, 1) : at<std::uint32_t>(b, 1);
    };
    TW_TRY(first, packet_header(f.data_offset));
    if (first.size() < h) {
        f.findings.push_back(finding(core::Severity::Error, "truncated",
                                     "the file ends inside the first data-packet header",
                                     f.data_offset));
        return f;
    }
    if (first[0] != 0x01) {
        f.findings.push_back(
            finding(core::Severity::Error, "bad_packet",
                    fmt::format("first data packet starts with 0x{:02x}, not 0x01", first[0]),
                    f.data_offset));
        return f;
    }
    const std::uint32_t first_count = at<std::uint32_t>(first, h - 4);
    if (f.variant == NsxVariant::Spec30 && f.timestamp_resolution == kPtpResolution &&
        first_count == 1) {
        core::Result<void> status;
        scan_ptp(source, name, f, timestamp_of(first), full_scan, f.findings, status);
        if (!status) return core::fail(status.error());
        return f;
    }
    std::uint64_t o = f.data_offset;
    while (true) {
        TW_TRY(header, packet_header(o));
        if (header.size() < h) {
            f.findings.push_back(finding(core::Severity::Error, "truncated",
                                         "the file ends inside a data-packet header", o));
            break;
        }
        if (header[0] != 0x01) {
            f.findings.push_back(finding(
                core::Severity::Error, "bad_packet",
                fmt::format("data packet at byte {} starts with 0x{:02x}, not 0x01", o, header[0]),
                o));
            break;
        }
        const std::uint64_t declared_samples = at<std::uint32_t>(header, h - 4);
        const std::uint64_t bytes = core::checked_mul(declared_samples, frame).value_or(UINT64_MAX);
        const std::uint64_t start = o + h;
        const std::uint64_t avail = file_size > start ? file_size - start : 0;
        std::uint64_t samples = declared_samples;
        const bool cut = avail < bytes;
        if (cut) {
            samples = avail / frame;
            const double p = static_cast<double>(declared_samples - samples) * 100.0 /
                             static_cast<double>(declared_samples);
            f.findings.push_back(finding(
                core::Severity::Error, "truncated",
                fmt::format("data packet at byte {} declares {} samples but the file holds {} "
                            "({}% missing)",
                            o, declared_samples, samples, percent_text(p)),
                file_size));
        }
        f.sweeps.push_back({f.packets.size(), 1, samples, timestamp_of(header)});
        f.packets.push_back({o, start, timestamp_of(header), samples});
        if (cut || start + bytes >= file_size) break;
        if (f.packets.size() > kMaxListed) {
            f.findings.push_back(
                finding(core::Severity::Error, "bad_packet", "more than 10 million data packets"));
            break;
        }
        o = start + bytes;
    }
    return f;
}

} // namespace tarnwhistle::blackrock::nsx

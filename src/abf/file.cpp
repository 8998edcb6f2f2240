#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "abf/header_fields.hpp"
#include "core/checked_math.hpp"
#include "core/source/capped_read.hpp"

namespace tarnwhistle::abf::file {

std::string_view mode_text(OperationMode mode) {
    switch (mode) {
    case OperationMode::EventVariableLength:
        return "event-variable-length";
    case OperationMode::EventFixedLength:
        return "event-fixed-length";
    case OperationMode::GapFree:
        return "gap-free";
    case OperationMode::HighSpeedOscilloscope:
        return "high-speed-oscilloscope";
    case OperationMode::Episodic:
        return "episodic";
    case OperationMode::Unknown:
        break;
    }
    return "unknown";
}

std::string_view epoch_kind_text(EpochKind kind) {
    switch (kind) {
    case EpochKind::Off:
        return "off";
    case EpochKind::Step:
        return "step";
    case EpochKind::Ramp:
        return "ramp";
    case EpochKind::PulseTrain:
        return "pulse-train";
    case EpochKind::TriangleTrain:
        return "triangle-train";
    case EpochKind::CosineTrain:
        return "cosine-train";
    case EpochKind::BiphasicTrain:
        return "biphasic-train";
    case EpochKind::Unknown:
        break;
    }
    return "unknown";
}

EpochKind epoch_kind_of(std::int16_t code) {
    switch (code) {
    case 0:
        return EpochKind::Off;
    case 1:
        return EpochKind::Step;
    case 2:
        return EpochKind::Ramp;
    case 3:
        return EpochKind::PulseTrain;
    case 4:
        return EpochKind::TriangleTrain;
    case 5:
        return EpochKind::CosineTrain;
    case 7:
        return EpochKind::BiphasicTrain;
    default:
        return EpochKind::Unknown;
    }
}

core::Result<Region> read_region(const core::Source& source, const std::string& name,
                                 std::uint64_t file_length, std::uint64_t offset,
                                 std::uint64_t length) {
    Region region;
    region.offset = offset;
    if (offset >= file_length) return region;
    const std::uint64_t n = std::min(length, file_length - offset);
    region.bytes.resize(static_cast<std::size_t>(n));
    if (auto r = source.read_exact_at(offset, region.bytes); !r) {
        return core::fail(core::error::io_error(name, r.error()));
    }
    return region;
}

void apply_scaling(AbfInputChannel& channel, SampleFormat format, float adc_range_v,
                   std::int32_t adc_resolution) {
    if (format == SampleFormat::Float32) {
        channel.scale = 1.0;
        channel.offset = 0.0;
        return;
    }
    double f = 1.0 / static_cast<double>(channel.instrument_scale) /
               static_cast<double>(channel.signal_gain) /
               static_cast<double>(channel.programmable_gain);
    if (channel.telegraph && channel.telegraph->enabled) {
        f /= static_cast<double>(channel.telegraph->additional_gain);
    }
    channel.scale = f * static_cast<double>(adc_range_v) / static_cast<double>(adc_resolution);
    channel.offset =
        static_cast<double>(channel.instrument_offset) - static_cast<double>(channel.signal_offset);
}

std::vector<SynchEntry> read_synch_array(const Region& block, std::uint64_t count,
                                         std::uint64_t stride) {
    std::vector<SynchEntry> out;
    if (stride < 8) stride = 8;
    const std::uint64_t fit = block.bytes.size() < 8 ? 0 : (block.bytes.size() - 8) / stride + 1;
    out.reserve(static_cast<std::size_t>(std::min(count, fit)));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = i * stride;
        const auto start = block.i32(at);
        const auto length = block.i32(at + 4);
        if (!start || !length) break;
        out.push_back({*start, *length});
    }
    return out;
}

std::vector<AbfTag> read_tags(const Region& block, std::uint64_t count, std::uint64_t stride,
                              double seconds_per_unit) {
    std::vector<AbfTag> out;
    if (stride < 62) return out;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = i * stride;
        if (!block.holds(at, 62)) break;
        AbfTag tag;
        tag.raw_time = *block.i32(at);
        tag.comment = block.text(at + 4, 56).value_or("");
        tag.kind_code = *block.i16(at + 60);
        tag.time_s = static_cast<double>(tag.raw_time) * seconds_per_unit;
        out.push_back(std::move(tag));
    }
    return out;
}

std::uint64_t frames_present(std::uint64_t file_length, std::uint64_t data_start,
                             std::uint64_t frame_size) {
    if (frame_size == 0 || data_start >= file_length) return 0;
    return (file_length - data_start) / frame_size;
}

namespace {

std::optional<double> synch_start_s(std::int32_t start, float unit_us, double channels,
                                    double rate) {
    if (unit_us > 0.0F && std::isfinite(unit_us)) {
        return static_cast<double>(start) * static_cast<double>(unit_us) / 1'000'000.0;
    }
    if (rate > 0.0) return static_cast<double>(start) / (channels * rate);
    return std::nullopt;
}

} // namespace

std::vector<AbfSweep> layout_sweeps(const LayoutInput& in, std::vector<core::Finding>& findings) {
    const std::uint64_t c = in.channels == 0 ? 1 : in.channels;
    const std::uint64_t per_channel = in.sample_count / c;
    if (in.sample_count % c != 0) {
        findings.push_back(warning(
            "partial_sample_group",
            fmt::format("{} samples is not a multiple of {} channels; the last {} are ignored",
                        in.sample_count, c, in.sample_count % c)));
    }
    // A sweep is listed when it starts inside the frames the file holds (the first one always),
    // so the list never outgrows the data whatever the header declares.
    const std::uint64_t present = std::max<std::uint64_t>(in.frames_present, 1);
    std::vector<AbfSweep> sweeps;
    std::uint64_t unlisted = 0;
    const bool synch_layout = in.synch.size() == in.sweep_count;
    const double dc = static_cast<double>(c);

    if (synch_layout && !in.synch.empty()) {
        const bool all_equal = std::all_of(in.synch.begin(), in.synch.end(), [&](const auto& e) {
            return e.length == in.synch.front().length;
        });
        if (!all_equal) {
            std::uint64_t first = 0;
            for (const SynchEntry& e : in.synch) {
                const std::uint64_t frames =
                    static_cast<std::uint64_t>(std::max<std::int32_t>(e.length, 0)) / c;
                if (first < present || sweeps.empty()) {
                    sweeps.push_back(
                        {synch_start_s(e.start, in.synch_unit_us, dc, in.sample_rate_hz), first,
                         frames});
                } else {
                    ++unlisted;
                }
                first = core::saturating_add(first, frames);
            }
            if (first != per_channel) {
                findings.push_back(warning(
                    "synch_length_mismatch",
                    fmt::format("synch array lengths add up to {} samples per channel but the "
                                "data holds {}",
                                first, per_channel)));
            }
            if (unlisted != 0) {
                findings.push_back(warning(
                    "sweeps_past_data",
                    fmt::format("{} sweeps start past the end of the data in the file and are "
                                "not listed",
                                unlisted)));
            }
            return sweeps;
        }
    }

    std::uint64_t count = std::max<std::uint64_t>(in.sweep_count, 1);
    if (count > std::max<std::uint64_t>(per_channel, 1)) {
        const std::uint64_t listed = std::max<std::uint64_t>(per_channel, 1);
        findings.push_back(
            warning("sweep_count_exceeds_samples",
                    fmt::format("the header declares {} sweeps but the data holds {} samples per "
                                "channel; {} sweeps are listed",
                                count, per_channel, listed)));
        count = listed;
    }
    if (per_channel % count != 0) {
        findings.push_back(warning(
            "sweep_length_mismatch",
            fmt::format("{} samples per channel do not divide into {} equal sweeps; the last {} "
                        "are ignored",
                        per_channel, count, per_channel % count)));
    }
    const std::uint64_t frames = per_channel / count;
    std::uint64_t listed = count;
    if (frames > 0) {
        listed = std::min(count, (present - 1) / frames + 1);
    } else {
        listed = std::min<std::uint64_t>(count, present);
    }
    unlisted = count - listed;
    sweeps.reserve(static_cast<std::size_t>(listed));
    for (std::uint64_t i = 0; i < listed; ++i) {
        AbfSweep sweep;
        sweep.first_frame = i * frames;
        sweep.frames = frames;
        if (synch_layout && i < in.synch.size()) {
            sweep.start_s = synch_start_s(in.synch[static_cast<std::size_t>(i)].start,
                                          in.synch_unit_us, dc, in.sample_rate_hz);
        } else {
            const double u =
                in.sweep_interval_s
                    ? *in.sweep_interval_s
                    : (in.sample_rate_hz > 0.0 ? static_cast<double>(frames) / in.sample_rate_hz
                                               : 0.0);
            sweep.start_s = static_cast<double>(i) * u;
        }
        sweeps.push_back(sweep);
    }
    if (unlisted != 0) {
        findings.push_back(warning(
            "sweeps_past_data",
            fmt::format("{} sweeps start past the end of the data in the file and are not listed",
                        unlisted)));
    }
    return sweeps;
}

std::optional<std::string> recording_datetime(std::int64_t date, std::int64_t ms_of_day) {
    if (date <= 0 || ms_of_day < 0) return std::nullopt;
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    if (date < 1'000'000) {
        year = date / 10000 + (date < 800000 ? 2000 : 1900);
    } else {
        year = date / 10000;
    }
    month = date / 100 % 100;
    day = date % 100;
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || year > 2200 ||
        ms_of_day > 86'399'999) {
        return std::nullopt;
    }
    const std::int64_t seconds = ms_of_day / 1000;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", year, month, day,
                       seconds / 3600, seconds / 60 % 60, seconds % 60, ms_of_day % 1000);
}

std::optional<std::string> format_guid(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 16) return std::nullopt;
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        return std::nullopt;
    }
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02X}", bytes[static_cast<std::size_t>(kOrder[i])]);
    }
    return out;
}

std::optional<std::string> protocol_name(const AbfFile& file) {
    if (!file.protocol_path) return std::nullopt;
    const std::string& path = *file.protocol_path;
    const std::size_t cut = path.find_last_of("\\/");
    const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    const std::size_t dot = base.find('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string ext = base.substr(dot + 1);
    if (ext.size() != 3) return std::nullopt;
    auto lower = [](char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); };
    if (lower(ext[0]) != 'p' || lower(ext[1]) != 'r' || lower(ext[2]) != 'o') return std::nullopt;
    return base.substr(0, dot);
}

core::Result<AbfFile> parse_source(const core::Source& source, const std::string& name) {
    const auto length = source.len();
    if (!length) return core::fail(core::error::io_error(name, length.error()));
    TW_TRY(head, read_region(source, name, *length, 0, 6144));
    const auto bytes = head.span();
    if (bytes.size() < 4 || bytes[0] != 'A' || bytes[1] != 'B' || bytes[2] != 'F' ||
        (bytes[3] != '2' && bytes[3] != ' ')) {
        return core::fail(
            core::error::corrupt_error(kFormat, "no `ABF ` or `ABF2` signature at byte 0", 0));
    }
    if (bytes[3] == '2') return parse_abf2(head, *length, source, name);
    return parse_abf1(head, *length, source, name);
}

core::Result<AbfFile> parse_abf(const core::OpenRequest& request) {
    TW_TRY(source, core::source::open_input(request));
    return parse_source(*source, request.path);
}

} // namespace tarnwhistle::abf::file

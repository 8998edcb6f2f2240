// ABF 1: one fixed header of 2048 bytes (before version 1.6) or 6144 bytes (the extended header
// with the long epoch tables, telegraphs, protocol path and GUID). Offsets are from byte 0.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "abf/header_fields.hpp"

namespace tarnwhistle::abf::file {

namespace {

// Header offsets (p: physical ADC 0..15, d: DAC, n: epoch 0..9).
constexpr std::uint64_t kVersion = 4;          // f32 file version
constexpr std::uint64_t kMode = 8;             // i16 operation mode
constexpr std::uint64_t kSampleCount = 10;     // i32 samples, all channels
constexpr std::uint64_t kPointsIgnored = 14;   // i16
constexpr std::uint64_t kSweeps = 16;          // i32 declared sweeps
constexpr std::uint64_t kDate = 20;            // i32 yymmdd or yyyymmdd
constexpr std::uint64_t kTimeOfDay = 24;       // i32 s
constexpr std::uint64_t kDataPointer = 40;     // i32 blocks
constexpr std::uint64_t kTagPointer = 44;      // i32 blocks
constexpr std::uint64_t kTagCount = 48;        // i32
constexpr std::uint64_t kSynchPointer = 92;    // i32 blocks
constexpr std::uint64_t kSynchCount = 96;      // i32
constexpr std::uint64_t kDataFormat = 100;     // i16 0 int16, 1 float32
constexpr std::uint64_t kChannelCount = 120;   // i16
constexpr std::uint64_t kInterval = 122;       // f32 µs between stored samples
constexpr std::uint64_t kSynchUnit = 130;      // f32 µs
constexpr std::uint64_t kSweepInterval = 178;  // f32 s
constexpr std::uint64_t kAdcRange = 244;       // f32 V
constexpr std::uint64_t kAdcResolution = 252;  // i32
constexpr std::uint64_t kExperimentType = 260; // i16
constexpr std::uint64_t kCreator = 294;        // 16 chars
constexpr std::uint64_t kShortComment = 310;   // 56 chars
constexpr std::uint64_t kMilliseconds = 366;   // i16
constexpr std::uint64_t kSequence = 410;       // i16 × 16
constexpr std::uint64_t kAdcName = 442;        // 10 chars × 16
constexpr std::uint64_t kAdcUnit = 602;        // 8 chars × 16
constexpr std::uint64_t kProgGain = 730;
constexpr std::uint64_t kInstScale = 922;
constexpr std::uint64_t kInstOffset = 986;
constexpr std::uint64_t kSignalGain = 1050;
constexpr std::uint64_t kSignalOffset = 1114;
constexpr std::uint64_t kLowpass = 1178;
constexpr std::uint64_t kHighpass = 1242;
constexpr std::uint64_t kDacName = 1306;    // 10 chars × 4
constexpr std::uint64_t kDacUnit = 1346;    // 8 chars × 4
constexpr std::uint64_t kDacHolding = 1394; // f32 × 4
constexpr std::uint64_t kDigitalEnable = 1436;
constexpr std::uint64_t kActiveDac = 1440;
constexpr std::uint64_t kShortEpochKind = 1444;     // i16 × 10
constexpr std::uint64_t kShortEpochLevel = 1464;    // f32 × 10
constexpr std::uint64_t kShortEpochLevelInc = 1504; // f32 × 10
constexpr std::uint64_t kShortEpochDur = 1544;      // i16 × 10
constexpr std::uint64_t kShortEpochDurInc = 1564;   // i16 × 10
constexpr std::uint64_t kDigitalValue = 1588;       // i16 × 10
// Extended header.
constexpr std::uint64_t kPulsePeriod = 2136; // i32, + 40d + 4n
constexpr std::uint64_t kPulseWidth = 2216;
constexpr std::uint64_t kWaveEnable = 2296; // i16 + 2d
constexpr std::uint64_t kWaveSource = 2300;
constexpr std::uint64_t kCarryOver = 2304;
constexpr std::uint64_t kEpochKind = 2308; // i16 + 20d + 2n
constexpr std::uint64_t kEpochLevel = 2348;
constexpr std::uint64_t kEpochLevelInc = 2428;
constexpr std::uint64_t kEpochDur = 2508;
constexpr std::uint64_t kEpochDurInc = 2588;
constexpr std::uint64_t kStimulusFile = 2736; // 256 chars + 256d
constexpr std::uint64_t kConditioning = 3260; // i16 + 2d
constexpr std::uint64_t kUserListSwitches = 3360;
constexpr std::uint64_t kUserListValues = 3376;
constexpr std::uint64_t kTelegraphEnable = 4512;
constexpr std::uint64_t kTelegraphInstrument = 4544;
constexpr std::uint64_t kTelegraphGain = 4576;
constexpr std::uint64_t kTelegraphFilter = 4640;
constexpr std::uint64_t kTelegraphCm = 4704;
constexpr std::uint64_t kTelegraphMode = 4768;
constexpr std::uint64_t kProtocolPath = 4898; // 256 chars
constexpr std::uint64_t kLongComment = 5154;  // 128 chars
constexpr std::uint64_t kGuid = 5282;         // 16 bytes
constexpr std::uint64_t kCreatorVersion = 5798;

constexpr std::uint64_t kMaxTableEntries = 1'000'000;

core::Error fatal(std::string detail, std::optional<std::uint64_t> offset) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

bool user_list_in(const Region& h) {
    if (!h.holds(kUserListSwitches, 16 + 1024)) {
        // An incomplete block cannot be told apart from a used one.
        return true;
    }
    const auto b = h.span();
    for (std::uint64_t i = kUserListSwitches; i < kUserListValues; ++i)
        if (b[i] != 0) return true;
    for (std::uint64_t i = kUserListValues; i < kUserListValues + 1024; ++i)
        if (b[i] != 0 && b[i] != 0x20) return true;
    return false;
}

AbfInputChannel read_channel(const Region& h, std::uint32_t position, bool extended,
                             std::vector<core::Finding>& findings) {
    AbfInputChannel ch;
    ch.position = position;
    std::uint64_t p = position;
    const std::int16_t entry =
        h.i16(kSequence + 2 * position).value_or(static_cast<std::int16_t>(position));
    if (static_cast<std::uint16_t>(entry) >= 16) {
        findings.push_back(
            warning("bad_channel_map",
                    fmt::format("sampling sequence entry {} is {}, outside 0..=15; using {}",
                                position, entry, position)));
    } else {
        p = static_cast<std::uint64_t>(entry);
    }
    ch.adc_number = static_cast<std::int16_t>(p);
    ch.name = h.text(kAdcName + 10 * p, 10).value_or("");
    ch.unit = h.text(kAdcUnit + 8 * p, 8).value_or("");
    ch.programmable_gain = h.f32(kProgGain + 4 * p).value_or(1.0F);
    ch.instrument_scale = h.f32(kInstScale + 4 * p).value_or(1.0F);
    ch.instrument_offset = h.f32(kInstOffset + 4 * p).value_or(0.0F);
    ch.signal_gain = h.f32(kSignalGain + 4 * p).value_or(1.0F);
    ch.signal_offset = h.f32(kSignalOffset + 4 * p).value_or(0.0F);
    ch.lowpass_hz = h.f32(kLowpass + 4 * p);
    ch.highpass_hz = h.f32(kHighpass + 4 * p);
    if (extended) {
        AbfTelegraph t;
        t.enabled = h.i16(kTelegraphEnable + 2 * p) == std::optional<std::int16_t>(1);
        t.instrument = h.u16(kTelegraphInstrument + 2 * p).value_or(0);
        t.additional_gain = h.f32(kTelegraphGain + 4 * p).value_or(1.0F);
        t.filter = h.f32(kTelegraphFilter + 4 * p).value_or(0.0F);
        t.membrane_capacitance = h.f32(kTelegraphCm + 4 * p).value_or(0.0F);
        t.clamp_mode = h.i16(kTelegraphMode + 2 * p).value_or(0);
        ch.telegraph = t;
    }
    return ch;
}

std::vector<AbfOutput> read_outputs(const Region& h, bool extended) {
    std::vector<AbfOutput> outputs;
    const std::int16_t active = h.i16(kActiveDac).value_or(0);
    for (std::uint32_t d = 0; d < 4; ++d) {
        AbfOutput out;
        out.number = d;
        out.name = h.text(kDacName + 10 * d, 10).value_or("");
        out.unit = h.text(kDacUnit + 8 * d, 8).value_or("");
        out.holding_level = h.f32(kDacHolding + 4 * d).value_or(0.0F);
        if (extended && d < 2) {
            for (std::uint32_t n = 0; n < 10; ++n) {
                const auto code = h.i16(kEpochKind + 20 * d + 2 * n);
                if (!code || *code == 0) continue;
                AbfEpoch e;
                e.kind_code = *code;
                e.kind = epoch_kind_of(*code);
                e.number = n;
                e.level = h.f32(kEpochLevel + 40 * d + 4 * n).value_or(0.0F);
                e.level_step = h.f32(kEpochLevelInc + 40 * d + 4 * n).value_or(0.0F);
                e.duration = h.i32(kEpochDur + 40 * d + 4 * n).value_or(0);
                e.duration_step = h.i32(kEpochDurInc + 40 * d + 4 * n).value_or(0);
                e.pulse_period = h.i32(kPulsePeriod + 40 * d + 4 * n);
                e.pulse_width = h.i32(kPulseWidth + 40 * d + 4 * n);
                out.epochs.push_back(e);
            }
            out.waveform_enabled = h.i16(kWaveEnable + 2 * d) == std::optional<std::int16_t>(1);
            out.waveform_source = h.i16(kWaveSource + 2 * d).value_or(0);
            out.carry_over_level = h.i16(kCarryOver + 2 * d).value_or(0) != 0;
            out.conditioning_train = h.i16(kConditioning + 2 * d).value_or(0) != 0;
            out.stimulus_file = non_empty(h.text(kStimulusFile + 256 * d, 256));
        } else if (!extended && active == static_cast<std::int16_t>(d)) {
            for (std::uint32_t n = 0; n < 10; ++n) {
                const auto code = h.i16(kShortEpochKind + 2 * n);
                if (!code || *code == 0) continue;
                AbfEpoch e;
                e.kind_code = *code;
                e.kind = epoch_kind_of(*code);
                e.number = n;
                e.level = h.f32(kShortEpochLevel + 4 * n).value_or(0.0F);
                e.level_step = h.f32(kShortEpochLevelInc + 4 * n).value_or(0.0F);
                e.duration = h.i16(kShortEpochDur + 2 * n).value_or(0);
                e.duration_step = h.i16(kShortEpochDurInc + 2 * n).value_or(0);
                out.epochs.push_back(e);
            }
            if (!out.epochs.empty()) {
                out.waveform_enabled = true;
                out.waveform_source = 1;
            }
        }
        outputs.push_back(std::move(out));
    }
    return outputs;
}

} // namespace

core::Result<AbfFile> parse_abf1(const Region& h, std::uint64_t file_length,
                                 const core::Source& source, const std::string& name) {
    if (file_length < 8) return core::fail(fatal("header shorter than 8 bytes", std::nullopt));
    AbfFile f;
    f.generation = Generation::Abf1;
    f.file_length = file_length;
    f.version_text = fmt::format("{:.2f}", h.f32(kVersion).value_or(0.0F));
    f.mode_code = h.i16(kMode).value_or(0);
    f.mode = f.mode_code >= 1 && f.mode_code <= 5 ? static_cast<OperationMode>(f.mode_code)
                                                  : OperationMode::Unknown;

    const auto sample_count = h.i32(kSampleCount);
    if (!sample_count) {
        return core::fail(fatal(
            fmt::format("header ends before the sample count (file is {} bytes)", file_length),
            kSampleCount));
    }
    const auto sweeps = h.i32(kSweeps);
    if (!sweeps) {
        return core::fail(
            fatal(fmt::format("header ends before the sweep count (file is {} bytes)", file_length),
                  kSweeps));
    }
    const auto pointer = h.i32(kDataPointer);
    if (!pointer) {
        return core::fail(fatal(
            fmt::format("header ends before the data pointer (file is {} bytes)", file_length),
            kDataPointer));
    }
    const auto channel_count = h.i16(kChannelCount);
    if (!channel_count) {
        return core::fail(fatal("header ends before the channel count", kChannelCount));
    }
    if (*channel_count < 1 || *channel_count > 16) {
        return core::fail(fatal(fmt::format("channel count {} is outside 1..=16", *channel_count),
                                kChannelCount));
    }
    if (*sample_count < 0 || *pointer < 1) {
        return core::fail(fatal(
            fmt::format("data pointer {} / sample count {} are invalid", *pointer, *sample_count),
            kDataPointer));
    }
    const std::int16_t format_code = h.i16(kDataFormat).value_or(0);
    if (format_code != 0 && format_code != 1) {
        return core::fail(fatal(fmt::format("data format code {} is neither 0 (int16) nor 1 "
                                            "(float32)",
                                            format_code),
                                kDataFormat));
    }
    f.sample_format = format_code == 0 ? SampleFormat::Int16 : SampleFormat::Float32;
    f.sample_count = static_cast<std::uint64_t>(*sample_count);
    f.declared_sweeps = *sweeps;

    const std::uint64_t ignored =
        static_cast<std::uint64_t>(std::max<std::int16_t>(h.i16(kPointsIgnored).value_or(0), 0));
    f.data_start = static_cast<std::uint64_t>(*pointer) * 512 + ignored * f.sample_size();
    f.header_length = f.data_start >= 6144 ? 6144 : std::min<std::uint64_t>(f.data_start, 2048);
    const bool extended = f.data_start >= 6144 && file_length >= 6144;
    if (file_length < f.header_length) {
        f.findings.push_back(
            error_finding("truncated",
                          fmt::format("the file ends at byte {} inside the {}-byte header",
                                      file_length, f.header_length),
                          file_length));
    }

    const auto channels = static_cast<std::uint32_t>(*channel_count);
    f.adc_range_v = h.f32(kAdcRange).value_or(0.0F);
    f.adc_resolution = h.i32(kAdcResolution).value_or(0);
    for (std::uint32_t i = 0; i < channels; ++i) {
        f.channels.push_back(read_channel(h, i, extended, f.findings));
        apply_scaling(f.channels.back(), f.sample_format, f.adc_range_v, f.adc_resolution);
    }
    f.outputs = read_outputs(h, extended);
    if (h.i16(kDigitalEnable) == std::optional<std::int16_t>(1)) {
        for (std::uint32_t n = 0; n < 10; ++n) {
            if (const auto v = h.i16(kDigitalValue + 2 * n)) f.digital_outputs.push_back({n, *v});
        }
    }

    const float interval = h.f32(kInterval).value_or(0.0F);
    if (interval > 0.0F) {
        f.sample_rate_hz = 1'000'000.0 / static_cast<double>(interval) / channels;
    } else {
        f.findings.push_back(error_finding(
            "bad_sample_interval",
            fmt::format("sample interval {} µs is not positive", float_text(interval))));
    }
    f.sample_interval_us = static_cast<double>(channels) * static_cast<double>(interval);
    f.synch_time_unit_us = h.f32(kSynchUnit).value_or(0.0F);
    if (const auto v = h.f32(kSweepInterval); v && *v > 0.0F && std::isfinite(*v)) {
        f.sweep_interval_s = static_cast<double>(*v);
    }

    const std::uint64_t layout_count =
        f.mode == OperationMode::GapFree
            ? 1
            : static_cast<std::uint64_t>(std::max<std::int64_t>(f.declared_sweeps, 1));

    const std::int32_t synch_pointer = h.i32(kSynchPointer).value_or(0);
    const std::int32_t synch_count = h.i32(kSynchCount).value_or(0);
    bool synch_read = false;
    if (synch_pointer > 0 && synch_count > 0) {
        const auto count =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(synch_count), kMaxTableEntries);
        TW_TRY(block, read_region(source, name, file_length,
                                  static_cast<std::uint64_t>(synch_pointer) * 512, count * 8));
        f.synch_array = read_synch_array(block, count, 8);
        synch_read = true;
    }

    LayoutInput layout;
    layout.sample_count = f.sample_count;
    layout.frames_present = frames_present(file_length, f.data_start, f.frame_size());
    layout.channels = channels;
    layout.sweep_count = layout_count;
    layout.synch = f.synch_array;
    layout.synch_unit_us = f.synch_time_unit_us;
    layout.sweep_interval_s = f.sweep_interval_s;
    layout.sample_rate_hz = f.sample_rate_hz;
    f.sweeps = layout_sweeps(layout, f.findings);

    const std::int32_t tag_pointer = h.i32(kTagPointer).value_or(0);
    const std::int32_t tag_count = h.i32(kTagCount).value_or(0);
    bool tags_read = false;
    if (tag_pointer > 0 && tag_count > 0) {
        const auto count =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(tag_count), kMaxTableEntries);
        TW_TRY(block, read_region(source, name, file_length,
                                  static_cast<std::uint64_t>(tag_pointer) * 512, count * 64));
        const double unit = f.synch_time_unit_us > 0.0F ? static_cast<double>(f.synch_time_unit_us)
                                                        : static_cast<double>(interval);
        f.tags = read_tags(block, count, 64, unit / 1'000'000.0);
        tags_read = true;
    }

    f.creator = non_empty(h.text(kCreator, 16));
    if (extended) {
        f.comment = non_empty(h.text(kLongComment, 128));
        if (!f.comment) f.comment = non_empty(h.text(kShortComment, 56));
        f.protocol_path = non_empty(h.text(kProtocolPath, 256));
        if (h.holds(kGuid, 16)) f.guid = format_guid(h.span().subspan(kGuid, 16));
        const auto a = h.i16(kCreatorVersion);
        const auto b = h.i16(kCreatorVersion + 2);
        const auto c = h.i16(kCreatorVersion + 4);
        const auto d = h.i16(kCreatorVersion + 6);
        if (a && b && c && d && (*a != 0 || *b != 0 || *c != 0 || *d != 0)) {
            f.creator_version = fmt::format("{}.{}.{}.{}", *a, *b, *c, *d);
        }
        f.has_user_list = user_list_in(h);
    } else {
        f.comment = non_empty(h.text(kShortComment, 56));
    }
    f.experiment_type = h.i16(kExperimentType);

    const std::int32_t date = h.i32(kDate).value_or(0);
    const std::int32_t seconds = h.i32(kTimeOfDay).value_or(0);
    const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000 +
                            std::max<std::int16_t>(h.i16(kMilliseconds).value_or(0), 0);
    f.recorded_at = recording_datetime(date, ms);
    if (!f.recorded_at) {
        f.findings.push_back(
            {core::Severity::Info, "no_creation_time",
             fmt::format("recording date {} / time {} s is not a valid date", date, seconds),
             std::nullopt});
    }

    f.sections.push_back(
        {"header", 1, 0, f.header_length, 0, static_cast<std::uint32_t>(f.header_length)});
    f.sections.push_back({"data", f.sample_count, f.data_start, f.sample_count * f.sample_size(),
                          static_cast<std::uint32_t>(*pointer),
                          static_cast<std::uint32_t>(f.sample_size())});
    if (synch_read) {
        const auto count = static_cast<std::uint64_t>(synch_count);
        f.sections.push_back({"synch_array", count, static_cast<std::uint64_t>(synch_pointer) * 512,
                              count * 8, static_cast<std::uint32_t>(synch_pointer), 8});
    }
    if (tags_read) {
        const auto count = static_cast<std::uint64_t>(tag_count);
        f.sections.push_back({"tag", count, static_cast<std::uint64_t>(tag_pointer) * 512,
                              count * 64, static_cast<std::uint32_t>(tag_pointer), 64});
    }
    return f;
}

} // namespace tarnwhistle::abf::file

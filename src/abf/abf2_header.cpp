// ABF 2: a 512-byte header whose section map points to blocks of fixed-size entries (protocol,
// ADC, DAC, epochs, synch array, tags …) and to a table of NUL-terminated strings that the
// entries name by index.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "abf/header_fields.hpp"
#include "core/checked_math.hpp"

namespace tarnwhistle::abf::file {

namespace {

constexpr std::uint64_t kSweeps = 12;         // u32 declared sweeps
constexpr std::uint64_t kDate = 16;           // u32 yyyymmdd
constexpr std::uint64_t kTime = 20;           // u32 ms of day
constexpr std::uint64_t kDataFormat = 30;     // u16
constexpr std::uint64_t kGuid = 40;           // 16 bytes
constexpr std::uint64_t kCreatorName = 60;    // u32 string index
constexpr std::uint64_t kProtocolPath = 72;   // u32 string index
constexpr std::uint64_t kSectionMap = 76;     // 18 × (u32 block, u32 entry size, i64 count)
constexpr std::uint64_t kSectionMapEnd = 364;

constexpr std::array<std::string_view, 18> kSectionNames = {
    "protocol",  "adc",          "dac",       "epoch",       "adc_per_dac", "epoch_per_dac",
    "user_list", "stats_region", "math",      "strings",     "data",        "tag",
    "scope",     "delta",        "voice_tag", "synch_array", "annotation",  "stats"};

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kMaxTableEntries = 1'000'000;

core::Error fatal(std::string detail, std::optional<std::uint64_t> offset) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

struct Reader {
    const core::Source& source;
    const std::string& name;
    std::uint64_t file_length;
    std::map<std::string_view, AbfSection> sections{};

    const AbfSection* find(std::string_view section) const {
        const auto it = sections.find(section);
        return it == sections.end() ? nullptr : &it->second;
    }
    core::Result<Region> read(const AbfSection& s, std::uint64_t cap) const {
        return read_region(source, name, file_length, s.offset, std::min(s.byte_len, cap));
    }
};

std::vector<std::string> read_strings(const Region& block) {
    std::vector<std::string> out{std::string()};
    const auto bytes = block.span();
    std::size_t pos = 0;
    std::optional<std::uint64_t> declared;
    if (bytes.size() >= 20 && bytes[0] == 'S' && bytes[1] == 'S' && bytes[2] == 'C' &&
        bytes[3] == 'H') {
        declared = block.u32(8);
        pos = 20;
        while (pos < bytes.size() && bytes[pos] == 0)
            ++pos;
    }
    while (pos < bytes.size()) {
        if (declared && out.size() >= *declared + 1) break;
        std::size_t end = pos;
        while (end < bytes.size() && bytes[end] != 0)
            ++end;
        out.push_back(core::text::latin1_cstr_to_string(bytes.subspan(pos, end - pos)));
        pos = end + 1;
    }
    if (!declared) {
        while (out.size() > 1 && out.back().empty())
            out.pop_back();
    }
    return out;
}

std::string string_at(const std::vector<std::string>& strings, std::int64_t i) {
    if (i < 0 || static_cast<std::uint64_t>(i) >= strings.size()) return {};
    return strings[static_cast<std::size_t>(i)];
}
template <class T>
std::string string_at(const std::vector<std::string>& strings, std::optional<T> i) {
    return i ? string_at(strings, static_cast<std::int64_t>(*i)) : std::string();
}

// Synch-array and tag blocks with an implausible entry size still read no more than this.
constexpr std::uint64_t kMaxTableBytes = 64 * kMiB;

std::uint64_t stride_of(const AbfSection& s) {
    return s.entry_size;
}

} // namespace

core::Result<AbfFile> parse_abf2(const Region& h, std::uint64_t file_length,
                                 const core::Source& source, const std::string& name) {
    if (file_length < kSectionMapEnd) {
        return core::fail(fatal(fmt::format("file ends at byte {} before the end of the section "
                                            "map ({})",
                                            file_length, kSectionMapEnd),
                                file_length));
    }
    AbfFile f;
    f.generation = Generation::Abf2;
    f.file_length = file_length;
    f.header_length = 512;
    const auto b = h.span();
    f.version_text = fmt::format("{}.{}.{}.{}", b[7], b[6], b[5], b[4]);
    f.declared_sweeps = h.u32(kSweeps).value_or(0);
    const std::uint32_t date = h.u32(kDate).value_or(0);
    const std::uint32_t time_ms = h.u32(kTime).value_or(0);
    const std::uint16_t format_code = h.u16(kDataFormat).value_or(0);
    f.guid = format_guid(b.subspan(kGuid, 16));
    // The creator version sits at 56..59, printed high byte first.
    if (b[56] != 0 || b[57] != 0 || b[58] != 0 || b[59] != 0) {
        f.creator_version = fmt::format("{}.{}.{}.{}", b[59], b[58], b[57], b[56]);
    }
    const auto creator_index = h.u32(kCreatorName);
    const auto protocol_index = h.u32(kProtocolPath);

    Reader r{source, name, file_length};
    f.sections.push_back({"header", 1, 0, std::min<std::uint64_t>(file_length, 512), 0, 512});
    for (std::size_t k = 0; k < kSectionNames.size(); ++k) {
        const std::uint64_t at = kSectionMap + 16 * k;
        const std::uint32_t block = *h.u32(at);
        const std::uint32_t entry_size = *h.u32(at + 4);
        std::int64_t count = *h.i64(at + 8);
        if (block == 0 && count == 0) continue;
        if (count < 0) {
            f.findings.push_back(error_finding(
                "bad_section",
                fmt::format("section {}: negative entry count {}", kSectionNames[k], count), at));
            count = 0;
        }
        AbfSection s;
        s.name = std::string(kSectionNames[k]);
        s.entry_count = static_cast<std::uint64_t>(count);
        s.offset = static_cast<std::uint64_t>(block) * 512;
        s.block = block;
        s.entry_size = entry_size;
        if (kSectionNames[k] == "strings") {
            s.byte_len = entry_size;
        } else {
            s.byte_len =
                core::checked_mul<std::uint64_t>(entry_size, s.entry_count).value_or(UINT64_MAX);
        }
        f.sections.push_back(s);
        r.sections.emplace(kSectionNames[k], s);
    }

    const AbfSection* protocol_section = r.find("protocol");
    if (protocol_section == nullptr) {
        return core::fail(fatal("the section map has no protocol section", kSectionMap));
    }
    TW_TRY(protocol, r.read(*protocol_section, 4096));
    if (protocol.bytes.size() < 210) {
        f.findings.push_back(
            error_finding("truncated", "the protocol section is cut off by the end of the file"));
    }
    f.strings = {std::string()};
    if (const AbfSection* s = r.find("strings")) {
        TW_TRY(block, r.read(*s, kMiB));
        f.strings = read_strings(block);
    }

    const AbfSection* data = r.find("data");
    if (data == nullptr) {
        return core::fail(fatal("the section map has no data section", kSectionMap));
    }
    if (!((format_code == 0 && data->entry_size == 2) ||
          (format_code == 1 && data->entry_size == 4))) {
        return core::fail(fatal(fmt::format("data format code {} with {}-byte samples is not "
                                            "int16 (0, 2) or float32 (1, 4)",
                                            format_code, data->entry_size),
                                kDataFormat));
    }
    f.sample_format = format_code == 0 ? SampleFormat::Int16 : SampleFormat::Float32;
    f.data_start = data->offset;
    f.sample_count = data->entry_count;

    f.mode_code = protocol.u16(0).value_or(0);
    f.mode = f.mode_code >= 1 && f.mode_code <= 5 ? static_cast<OperationMode>(f.mode_code)
                                                  : OperationMode::Unknown;
    const float interval = protocol.f32(2).value_or(0.0F);
    f.synch_time_unit_us = protocol.f32(14).value_or(0.0F);
    if (const auto v = protocol.f32(62); v && *v > 0.0F && std::isfinite(*v)) {
        f.sweep_interval_s = static_cast<double>(*v);
    }
    f.adc_range_v = protocol.f32(110).value_or(0.0F);
    f.adc_resolution = protocol.i32(118).value_or(0);
    f.experiment_type = protocol.i16(126);
    const auto comment_index = protocol.i32(132);
    f.alternating_outputs = protocol.i16(182).value_or(0) != 0;
    f.digitizer_type = protocol.i16(206);

    const AbfSection* adc = r.find("adc");
    if (adc == nullptr) return core::fail(fatal("the section map has no ADC section", kSectionMap));
    if (adc->entry_count < 1 || adc->entry_count > 64) {
        return core::fail(
            fatal(fmt::format("ADC section lists {} channels", adc->entry_count), adc->offset));
    }
    TW_TRY(adc_block, r.read(*adc, 64 * 1024));
    for (std::uint64_t i = 0; i < adc->entry_count; ++i) {
        const std::uint64_t at = i * stride_of(*adc);
        const auto number = adc_block.i16(at);
        const auto name_index = adc_block.i32(at + 74);
        if (stride_of(*adc) == 0 && i > 0) break;
        if (!number || !name_index) {
            if (i == 0) {
                return core::fail(fatal("no readable ADC channel entries", adc->offset));
            }
            f.findings.push_back(error_finding(
                "truncated", fmt::format("ADC entry {} is cut off by the end of the file", i),
                adc->offset + at));
            break;
        }
        AbfInputChannel ch;
        ch.position = static_cast<std::uint32_t>(i);
        ch.adc_number = *number;
        ch.name = string_at(f.strings, *name_index);
        ch.unit = string_at(f.strings, adc_block.i32(at + 78).value_or(0));
        AbfTelegraph t;
        t.enabled = adc_block.i16(at + 2) == std::optional<std::int16_t>(1);
        t.instrument = adc_block.u16(at + 4).value_or(0);
        t.additional_gain = adc_block.f32(at + 6).value_or(1.0F);
        t.filter = adc_block.f32(at + 10).value_or(0.0F);
        t.membrane_capacitance = adc_block.f32(at + 14).value_or(0.0F);
        t.clamp_mode = adc_block.i16(at + 18).value_or(0);
        ch.telegraph = t;
        ch.programmable_gain = adc_block.f32(at + 28).value_or(1.0F);
        ch.instrument_scale = adc_block.f32(at + 40).value_or(1.0F);
        ch.instrument_offset = adc_block.f32(at + 44).value_or(0.0F);
        ch.signal_gain = adc_block.f32(at + 48).value_or(1.0F);
        ch.signal_offset = adc_block.f32(at + 52).value_or(0.0F);
        ch.lowpass_hz = adc_block.f32(at + 56);
        ch.highpass_hz = adc_block.f32(at + 60);
        apply_scaling(ch, f.sample_format, f.adc_range_v, f.adc_resolution);
        f.channels.push_back(std::move(ch));
    }

    std::map<std::int16_t, std::vector<AbfEpoch>> epochs_by_dac;
    if (const AbfSection* s = r.find("epoch_per_dac")) {
        TW_TRY(block, r.read(*s, kMiB));
        const std::uint64_t stride = stride_of(*s);
        const std::uint64_t count = std::min(s->entry_count, kMaxTableEntries);
        for (std::uint64_t i = 0; i < count && stride > 0; ++i) {
            const std::uint64_t at = i * stride;
            if (!block.holds(at, 6)) break;
            AbfEpoch e;
            e.number = static_cast<std::uint32_t>(std::max<std::int16_t>(*block.i16(at), 0));
            const std::int16_t dac = *block.i16(at + 2);
            e.kind_code = static_cast<std::int16_t>(*block.u16(at + 4));
            e.kind = epoch_kind_of(e.kind_code);
            e.level = block.f32(at + 6).value_or(0.0F);
            e.level_step = block.f32(at + 10).value_or(0.0F);
            e.duration = block.i32(at + 14).value_or(0);
            e.duration_step = block.i32(at + 18).value_or(0);
            e.pulse_period = block.i32(at + 22);
            e.pulse_width = block.i32(at + 26);
            epochs_by_dac[dac].push_back(e);
        }
    }
    if (const AbfSection* s = r.find("epoch")) {
        TW_TRY(block, r.read(*s, kMiB));
        const std::uint64_t stride = stride_of(*s);
        const std::uint64_t count = std::min(s->entry_count, kMaxTableEntries);
        for (std::uint64_t i = 0; i < count && stride > 0; ++i) {
            const std::uint64_t at = i * stride;
            if (!block.holds(at, 4)) break;
            f.digital_outputs.push_back(
                {static_cast<std::uint32_t>(std::max<std::int16_t>(*block.i16(at), 0)),
                 *block.i16(at + 2)});
        }
    }
    if (const AbfSection* s = r.find("dac")) {
        TW_TRY(block, r.read(*s, kMiB));
        const std::uint64_t stride = stride_of(*s);
        const std::uint64_t count = std::min<std::uint64_t>(s->entry_count, 64);
        for (std::uint64_t i = 0; i < count && stride > 0; ++i) {
            const std::uint64_t at = i * stride;
            const auto number = block.i16(at);
            if (!number) break;
            AbfOutput out;
            out.number = static_cast<std::uint32_t>(std::max<std::int16_t>(*number, 0));
            out.holding_level = block.f32(at + 12).value_or(0.0F);
            out.name = string_at(f.strings, block.i32(at + 24));
            out.unit = string_at(f.strings, block.i32(at + 28));
            out.waveform_enabled = block.i16(at + 40) == std::optional<std::int16_t>(1);
            out.waveform_source = static_cast<std::int16_t>(block.u16(at + 42).value_or(0));
            out.carry_over_level = block.i16(at + 44).value_or(0) != 0;
            out.conditioning_train = block.i16(at + 60).value_or(0) != 0;
            if (const auto index = block.i32(at + 118)) {
                out.stimulus_file = non_empty(string_at(f.strings, *index));
            }
            if (const auto it = epochs_by_dac.find(static_cast<std::int16_t>(out.number));
                it != epochs_by_dac.end()) {
                out.epochs = it->second;
            }
            f.outputs.push_back(std::move(out));
        }
    }
    if (const AbfSection* s = r.find("user_list")) {
        TW_TRY(block, r.read(*s, kMiB));
        const std::uint64_t stride = stride_of(*s);
        const std::uint64_t count = std::min<std::uint64_t>(s->entry_count, 64);
        for (std::uint64_t i = 0; i < count && stride > 0; ++i) {
            const std::uint64_t at = i * stride;
            const auto on = block.i16(at + 2);
            const auto parameter = block.i16(at + 4);
            if (!on || !parameter) break;
            if (*on != 0 || *parameter > 0) f.has_user_list = true;
        }
    }

    if (interval > 0.0F) {
        f.sample_rate_hz = 1'000'000.0 / static_cast<double>(interval);
    } else {
        f.findings.push_back(error_finding(
            "bad_sample_interval",
            fmt::format("sample interval {} µs is not positive", float_text(interval))));
    }
    f.sample_interval_us = static_cast<double>(interval);
    const std::uint64_t layout_count =
        f.mode == OperationMode::GapFree
            ? 1
            : std::max<std::uint64_t>(static_cast<std::uint64_t>(f.declared_sweeps), 1);

    if (const AbfSection* s = r.find("synch_array"); s != nullptr && s->entry_count > 0) {
        const std::uint64_t count = std::min(s->entry_count, kMaxTableEntries);
        const std::uint64_t stride = std::max<std::uint64_t>(stride_of(*s), 8);
        TW_TRY(block, read_region(source, name, file_length, s->offset,
                                  std::min(count * stride, kMaxTableBytes)));
        f.synch_array = read_synch_array(block, count, stride);
    }
    LayoutInput layout;
    layout.sample_count = f.sample_count;
    layout.frames_present = frames_present(file_length, f.data_start, f.frame_size());
    layout.channels = f.channels.size();
    layout.sweep_count = layout_count;
    layout.synch = f.synch_array;
    layout.synch_unit_us = f.synch_time_unit_us;
    layout.sweep_interval_s = f.sweep_interval_s;
    layout.sample_rate_hz = f.sample_rate_hz;
    f.sweeps = layout_sweeps(layout, f.findings);

    if (const AbfSection* s = r.find("tag"); s != nullptr && s->entry_count > 0) {
        const std::uint64_t count = std::min(s->entry_count, kMaxTableEntries);
        const std::uint64_t stride = stride_of(*s);
        TW_TRY(block, read_region(source, name, file_length, s->offset,
                                  std::min(core::checked_mul(count, stride).value_or(UINT64_MAX),
                                           kMaxTableBytes)));
        double per_unit = 0.0;
        if (f.synch_time_unit_us > 0.0F) {
            per_unit = static_cast<double>(f.synch_time_unit_us) / 1'000'000.0;
        } else if (f.sample_rate_hz > 0.0 && !f.channels.empty()) {
            per_unit = 1.0 / f.sample_rate_hz / static_cast<double>(f.channels.size());
        }
        f.tags = read_tags(block, count, stride, per_unit);
    }

    f.recorded_at = recording_datetime(date, time_ms);
    if (!f.recorded_at) {
        f.findings.push_back(
            {core::Severity::Info, "no_creation_time",
             fmt::format("recording date {} / time {} ms is not a valid date", date, time_ms),
             std::nullopt});
    }
    f.creator = non_empty(string_at(f.strings, creator_index));
    f.protocol_path = non_empty(string_at(f.strings, protocol_index));
    f.comment = non_empty(string_at(f.strings, comment_index));
    return f;
}

} // namespace tarnwhistle::abf::file

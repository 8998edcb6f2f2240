// The ABF vendor tree and entry listing, built from the parsed record without reading the file.

#include <cmath>

#include <fmt/format.h>

#include "abf/dataset.hpp"
#include "core/checked_math.hpp"

namespace tarnwhistle::abf::dataset {

using core::JsonValue;

namespace {

constexpr std::size_t kListedSweeps = 10'000;
constexpr std::size_t kListedSynch = 100'000;

} // namespace

core::Result<JsonValue> AbfDataset::vendor() const {
    const file::AbfFile& f = file_;
    core::json::Object o;
    o.push_back("generation", f.generation == file::Generation::Abf1 ? "abf1" : "abf2");
    o.push_back("version", f.version_text);
    o.push_back("header_len", f.header_length);
    o.push_back("acquisition_mode_code", f.mode == file::OperationMode::Unknown
                                             ? static_cast<std::int64_t>(f.mode_code)
                                             : static_cast<std::int64_t>(f.mode));
    o.push_back("header_sweep_count", f.declared_sweeps);
    o.push_back("data_offset", f.data_start);
    o.push_back("total_samples", f.sample_count);
    o.push_back("sample_format",
                f.sample_format == file::SampleFormat::Int16 ? "int16" : "float32");
    o.push_back("synch_time_unit_us", finite_or_null(f.synch_time_unit_us));
    core::json::Array sections;
    for (const auto& s : f.sections) {
        core::json::Object so;
        so.push_back("name", s.name);
        so.push_back("block", s.block);
        so.push_back("entry_size", s.entry_size);
        so.push_back("entry_count", s.entry_count);
        so.push_back("offset", s.offset);
        so.push_back("byte_len", s.byte_len);
        sections.push_back(std::move(so));
    }
    o.push_back("sections", std::move(sections));
    core::json::Array strings;
    for (const auto& s : f.strings)
        strings.push_back(s);
    o.push_back("strings", std::move(strings));
    core::json::Array channels;
    for (const auto& ch : f.channels) {
        core::json::Object co;
        co.push_back("index", ch.position);
        co.push_back("adc_number", ch.adc_number);
        co.push_back("name", ch.name);
        co.push_back("unit", ch.unit);
        co.push_back("programmable_gain", finite_or_null(ch.programmable_gain));
        co.push_back("instrument_scale", finite_or_null(ch.instrument_scale));
        co.push_back("instrument_offset", finite_or_null(ch.instrument_offset));
        co.push_back("signal_gain", finite_or_null(ch.signal_gain));
        co.push_back("signal_offset", finite_or_null(ch.signal_offset));
        co.push_back("lowpass_hz", ch.lowpass_hz ? finite_or_null(*ch.lowpass_hz) : nullptr);
        co.push_back("highpass_hz", ch.highpass_hz ? finite_or_null(*ch.highpass_hz) : nullptr);
        channels.push_back(std::move(co));
    }
    o.push_back("input_channels", std::move(channels));
    core::json::Array outputs;
    for (const auto& out : f.outputs)
        outputs.push_back(output_object(out));
    o.push_back("outputs", std::move(outputs));
    core::json::Array synch;
    const std::size_t listed = std::min(f.synch_array.size(), kListedSynch);
    synch.reserve(listed);
    for (std::size_t i = 0; i < listed; ++i) {
        synch.push_back(core::json::Array{f.synch_array[i].start, f.synch_array[i].length});
    }
    o.push_back("synch_array", std::move(synch));
    core::json::Array tags;
    for (const auto& tag : f.tags) {
        core::json::Object to;
        to.push_back("raw_time", tag.raw_time);
        to.push_back("comment", tag.comment);
        to.push_back("kind_code", tag.kind_code);
        tags.push_back(std::move(to));
    }
    o.push_back("tags", std::move(tags));
    return JsonValue(std::move(o));
}

core::Result<std::vector<core::LsEntry>> AbfDataset::entries() const {
    const file::AbfFile& f = file_;
    std::vector<core::LsEntry> out;
    for (const auto& s : f.sections) {
        core::LsEntry e;
        e.kind = s.name == "header" ? "header" : "section";
        e.name = s.name;
        e.offset = s.offset;
        e.size = s.byte_len;
        core::json::Object d;
        d.push_back("block", s.block);
        d.push_back("entry_size", s.entry_size);
        d.push_back("entry_count", s.entry_count);
        e.details = JsonValue(std::move(d));
        out.push_back(std::move(e));
    }
    const std::uint64_t frame = f.frame_size();
    const std::size_t listed = std::min(f.sweeps.size(), kListedSweeps);
    for (std::size_t i = 0; i < listed; ++i) {
        const auto& s = f.sweeps[i];
        core::LsEntry e;
        e.kind = "sweep";
        e.name = fmt::format("sweep {}", i);
        e.offset = f.data_start + s.first_frame * frame;
        e.size = s.frames * frame;
        core::json::Object d;
        d.push_back("samples_per_channel", s.frames);
        d.push_back("start_s", s.start_s ? finite_or_null(*s.start_s) : JsonValue(nullptr));
        e.details = JsonValue(std::move(d));
        out.push_back(std::move(e));
    }
    if (f.sweeps.size() > kListedSweeps) {
        core::LsEntry e;
        e.kind = "sweep";
        e.name = fmt::format("{} more sweeps (not listed)", f.sweeps.size() - kListedSweeps);
        core::json::Object d;
        d.push_back("sweep_count", static_cast<std::uint64_t>(f.sweeps.size()));
        d.push_back("listed", static_cast<std::uint64_t>(kListedSweeps));
        e.details = JsonValue(std::move(d));
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace tarnwhistle::abf::dataset

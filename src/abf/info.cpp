// The summary of an ABF file: trace 0 (the recording), trace 1 (the synthesised command
// waveforms) and the notes that say what the file holds and what could not be drawn.

#include <cmath>

#include <fmt/format.h>

#include "abf/dataset.hpp"
#include "core/assurance/inputs.hpp"
#include "core/source/capped_read.hpp"

namespace tarnwhistle::abf::dataset {

using core::JsonValue;
using file::AbfFile;
using file::AbfOutput;

namespace {

std::int64_t mode_code(const AbfFile& f) {
    return f.mode == file::OperationMode::Unknown ? f.mode_code : static_cast<std::int64_t>(f.mode);
}

} // namespace

JsonValue finite_or_null(double v) {
    return std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr);
}

JsonValue output_object(const AbfOutput& out) {
    core::json::Object o;
    o.push_back("index", out.number);
    o.push_back("name", out.name);
    o.push_back("unit", out.unit);
    const double holding = out.holding_level;
    o.push_back("holding_level", std::isfinite(holding) && std::fabs(holding) < 1'000'000.0
                                     ? JsonValue(holding)
                                     : JsonValue(nullptr));
    o.push_back("waveform_enabled", out.waveform_enabled);
    o.push_back("waveform_source_code", out.waveform_source);
    o.push_back("stimulus_file",
                out.stimulus_file ? JsonValue(*out.stimulus_file) : JsonValue(nullptr));
    core::json::Array epochs;
    for (const auto& e : out.epochs) {
        core::json::Object eo;
        eo.push_back("index", e.number);
        eo.push_back("kind", file::epoch_kind_text(e.kind));
        eo.push_back("kind_code", e.kind_code);
        eo.push_back("level", finite_or_null(e.level));
        eo.push_back("level_step", finite_or_null(e.level_step));
        eo.push_back("duration", e.duration);
        eo.push_back("duration_step", e.duration_step);
        eo.push_back("pulse_period", e.pulse_period ? JsonValue(*e.pulse_period) : nullptr);
        eo.push_back("pulse_width", e.pulse_width ? JsonValue(*e.pulse_width) : nullptr);
        epochs.push_back(std::move(eo));
    }
    o.push_back("epochs", std::move(epochs));
    return o;
}

AbfDataset::AbfDataset(file::AbfFile file, core::OpenRequest request)
    : file_(std::move(file)), plan_(command::plan_outputs(file_)), request_(std::move(request)) {}

core::FormatDescriptor descriptor() {
    core::FormatDescriptor d;
    d.id = "abf";
    d.name = "Axon Binary Format (ABF)";
    d.vendor = "Molecular Devices (Axon Instruments) pCLAMP";
    d.extensions = {"abf"};
    d.family = "electrophysiology";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::High;
    d.known_gaps = {
        "Command (DAC) waveforms are synthesized (trace 1) for episodic files with step, ramp and "
        "pulse-train epochs only; stimulus files, user lists, alternating outputs, conditioning "
        "trains, triangle/cosine/biphasic epochs, ABF 1 files before 1.6 and ABF 1 files with "
        "epoch tables on both DACs keep the epoch table only",
        "User lists, statistics, math, scope and voice-tag sections are listed but not decoded",
        "Pre-1.6 ABF 1 files: telegraph, protocol path and 20-entry epoch tables are not in the "
        "header and are not reported",
        "Old pCLAMP/Axotape files without an `ABF ` signature (CLPX, FTCX) are not read",
    };
    return d;
}

core::Result<core::FileInfo> AbfDataset::info() const {
    const AbfFile& f = file_;
    core::FileInfo info;
    info.path = request_.path;
    info.size_bytes = f.file_length;
    info.format = descriptor();
    info.format_version = f.version_text;
    info.notes.push_back(fmt::format(
        "{} sweep(s) × {} channel(s); read samples with `tarnwhistle trace` or export them with "
        "`export --format csv`; values are scaled to physical units (value = raw × scale + "
        "offset)",
        f.sweeps.size(), f.channels.size()));
    const bool damaged = std::any_of(f.findings.begin(), f.findings.end(), [](const auto& x) {
        return x.severity == core::Severity::Error;
    });
    if (damaged) info.notes.push_back("structural problems found (e.g. truncation); run `check`");
    if (!plan_.synthesized.empty()) {
        info.notes.push_back("trace 1 (`command`): the DAC command waveforms synthesized from the "
                             "epoch table, one sweep per recorded sweep");
    }
    for (const auto& note : plan_.notes)
        info.notes.push_back("command waveform: " + note);

    core::TraceInfo t;
    t.index = 0;
    t.name = file::protocol_name(f);
    t.sample_rate_hz = f.sample_rate_hz;
    for (const auto& s : f.sweeps)
        t.sample_count = std::max(t.sample_count, s.frames);
    t.sweep_count = static_cast<std::uint32_t>(std::min<std::size_t>(f.sweeps.size(), UINT32_MAX));
    t.start_s = 0.0;
    const bool int16 = f.sample_format == file::SampleFormat::Int16;
    for (const auto& ch : f.channels) {
        core::SignalChannelInfo c;
        c.index = ch.position;
        c.name = ch.name.empty() ? fmt::format("ch{}", ch.position) : ch.name;
        if (!ch.unit.empty()) c.unit = ch.unit;
        c.dtype = int16 ? "int16" : "float32";
        c.scale = ch.scale;
        c.offset = ch.offset;
        c.extra["adc_number"] = ch.adc_number;
        if (int16) {
            c.extra["programmable_gain"] = finite_or_null(ch.programmable_gain);
            c.extra["instrument_scale"] = finite_or_null(ch.instrument_scale);
            c.extra["instrument_offset"] = finite_or_null(ch.instrument_offset);
            c.extra["signal_gain"] = finite_or_null(ch.signal_gain);
            c.extra["signal_offset"] = finite_or_null(ch.signal_offset);
        }
        if (ch.lowpass_hz && std::isfinite(*ch.lowpass_hz)) c.extra["lowpass_hz"] = *ch.lowpass_hz;
        if (ch.highpass_hz && std::isfinite(*ch.highpass_hz)) {
            c.extra["highpass_hz"] = *ch.highpass_hz;
        }
        if (ch.telegraph) {
            core::json::Object o;
            o.push_back("enabled", ch.telegraph->enabled);
            o.push_back("instrument_code", ch.telegraph->instrument);
            o.push_back("additional_gain", finite_or_null(ch.telegraph->additional_gain));
            o.push_back("filter_hz", finite_or_null(ch.telegraph->filter));
            o.push_back("membrane_capacitance", finite_or_null(ch.telegraph->membrane_capacitance));
            o.push_back("clamp_mode_code", ch.telegraph->clamp_mode);
            c.extra.insert_or_assign("telegraph", JsonValue(std::move(o)));
        }
        t.channels.push_back(std::move(c));
    }
    auto& x = t.extra;
    x["abf_version"] = f.version_text;
    x["generation"] = f.generation == file::Generation::Abf1 ? "abf1" : "abf2";
    x["acquisition_mode"] = file::mode_text(f.mode);
    x["acquisition_mode_code"] = mode_code(f);
    x["sample_format"] = int16 ? "int16" : "float32";
    x["sample_interval_us"] = finite_or_null(f.sample_interval_us);
    x["adc_range_v"] = finite_or_null(f.adc_range_v);
    x["adc_resolution"] = f.adc_resolution;
    if (f.sweep_interval_s) x["sweep_interval_s"] = *f.sweep_interval_s;
    const bool uneven = std::any_of(f.sweeps.begin(), f.sweeps.end(), [&](const auto& s) {
        return s.frames != f.sweeps.front().frames;
    });
    if (uneven) {
        core::json::Array counts(f.sweeps.size());
        for (std::size_t i = 0; i < f.sweeps.size(); ++i)
            counts[i] = JsonValue(f.sweeps[i].frames);
        x.insert_or_assign("sweep_sample_counts", JsonValue(std::move(counts)));
    }
    if (!f.synch_array.empty() && f.sweeps.size() <= 10'000) {
        core::json::Array starts(f.sweeps.size());
        for (std::size_t i = 0; i < f.sweeps.size(); ++i) {
            const auto& start = f.sweeps[i].start_s;
            if (start) starts[i] = finite_or_null(*start);
        }
        x.insert_or_assign("sweep_starts_s", JsonValue(std::move(starts)));
    }
    if (f.recorded_at) x["created_at"] = *f.recorded_at;
    if (f.creator) x["creator"] = *f.creator;
    if (f.creator_version) x["creator_version"] = *f.creator_version;
    if (f.protocol_path) x["protocol_path"] = *f.protocol_path;
    if (f.comment) x["comment"] = *f.comment;
    if (f.guid) x["guid"] = *f.guid;
    if (t.name) x["protocol"] = *t.name;
    if (f.experiment_type) x["experiment_kind_code"] = *f.experiment_type;
    if (f.digitizer_type) x["digitizer_code"] = *f.digitizer_type;
    if (!f.tags.empty()) {
        core::json::Array tags;
        for (const auto& tag : f.tags) {
            core::json::Object o;
            o.push_back("time_s", finite_or_null(tag.time_s));
            o.push_back("comment", tag.comment);
            o.push_back("kind_code", tag.kind_code);
            tags.push_back(std::move(o));
        }
        x.insert_or_assign("tags", JsonValue(std::move(tags)));
    }
    core::json::Array outputs;
    for (const auto& out : f.outputs) {
        if (out.waveform_enabled || !out.epochs.empty() || !out.name.empty()) {
            outputs.push_back(output_object(out));
        }
    }
    if (!outputs.empty()) x.insert_or_assign("outputs", JsonValue(std::move(outputs)));
    if (!f.digital_outputs.empty()) {
        core::json::Array digital;
        for (const auto& d : f.digital_outputs) {
            core::json::Object o;
            o.push_back("epoch", d.epoch);
            std::string bits;
            for (int b = 7; b >= 0; --b)
                bits += ((static_cast<std::uint16_t>(d.value) >> b) & 1U) != 0 ? '1' : '0';
            o.push_back("pattern", bits);
            digital.push_back(std::move(o));
        }
        x.insert_or_assign("digital_outputs", JsonValue(std::move(digital)));
    }
    info.traces.push_back(t);

    if (!plan_.synthesized.empty()) {
        core::TraceInfo c;
        c.index = 1;
        c.name = "command";
        c.sample_rate_hz = t.sample_rate_hz;
        c.sample_count = t.sample_count;
        c.sweep_count = t.sweep_count;
        c.start_s = t.start_s;
        std::uint32_t k = 0;
        for (const std::size_t i : plan_.synthesized) {
            const AbfOutput& out = f.outputs[i];
            core::SignalChannelInfo ch;
            ch.index = k++;
            ch.name = out.name.empty() ? fmt::format("DAC{}", out.number) : out.name;
            if (!out.unit.empty()) ch.unit = out.unit;
            ch.dtype = "float64";
            ch.extra["dac"] = out.number;
            ch.extra["holding_level"] = finite_or_null(out.holding_level);
            c.channels.push_back(std::move(ch));
        }
        c.extra["synthesized"] = true;
        c.extra["source"] =
            "epoch table (holding level for the first 1/64 of each sweep, then the epochs)";
        if (!plan_.notes.empty()) {
            core::json::Array notes;
            for (const auto& n : plan_.notes)
                notes.push_back(n);
            c.extra.insert_or_assign("not_synthesized", JsonValue(std::move(notes)));
        }
        info.traces.push_back(std::move(c));
    }
    return info;
}

core::ProvenanceMap AbfDataset::provenance() const {
    using core::EvidenceKind;
    core::ProvenanceMap map;
    for (const char* path :
         {"format_version", "traces[].sample_rate_hz", "traces[].sample_count",
          "traces[].sweep_count", "traces[].channels[].name", "traces[].channels[].unit",
          "traces[].channels[].scale", "traces[].channels[].offset", "traces[].channels[].extra",
          "traces[].name", "traces[].extra.acquisition_mode", "traces[].extra.created_at",
          "traces[].extra.creator", "traces[].extra.protocol_path", "traces[].extra.comment",
          "traces[].extra.tags", "traces[].extra.outputs", "traces[].extra.digital_outputs",
          "traces[].extra.sweep_sample_counts"}) {
        map.emplace(path, EvidenceKind::PriorArt);
    }
    for (const char* path :
         {"traces[].extra.sweep_starts_s", "traces[].channels[].unit[µ]", "vendor.strings"}) {
        map.emplace(path, EvidenceKind::Inferred);
    }
    return map;
}

core::Result<core::Plane> AbfDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(core::error::unsupported_error(
        "image planes",
        "ABF files hold sampled signals, not images: use `tarnwhistle trace FILE --sweep N`, "
        "`tarnwhistle export FILE --format csv`, or the tarnwhistle_trace MCP tool.",
        "abf"));
}

core::Result<core::CheckReport> AbfDataset::check() const {
    return check_file(file_, request_.path);
}

core::Result<core::CheckReport> AbfDataset::check_structure() const {
    return check_file(file_, request_.path);
}

std::optional<core::Assurance> AbfDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

} // namespace tarnwhistle::abf::dataset

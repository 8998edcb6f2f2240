// The summary of a ChemStation data set: chromatograms and diode-array files as traces, mass
// spectra files as spectra runs, header texts in each one's extra.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_format.hpp"

namespace tarnwhistle::chrom {

namespace chemstation_dataset {

std::string file_stem(std::string_view name) {
    std::string_view path = name;
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::string(name);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(last);
    return std::string(last.substr(0, dot));
}

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::optional<std::string> detector_code(std::string_view stem) {
    std::string_view last;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= stem.size(); ++i) {
        if (i == stem.size() || std::string_view("-_. ").find(stem[i]) != std::string_view::npos) {
            if (i > start) last = stem.substr(start, i - start);
            start = i + 1;
        }
    }
    std::string code;
    for (char c : last) {
        if (!is_ascii_letter(c)) break;
        code.push_back(static_cast<char>(c >= 'a' ? c - 32 : c));
    }
    if (code.empty()) return std::nullopt;
    return code;
}

core::JsonValue number(double v) {
    return std::isfinite(v) ? core::JsonValue(v) : core::JsonValue(nullptr);
}

} // namespace

core::ExtraMap signal_extra(const ChemStationDatasetContent& dataset,
                            const ChemStationSignalFile& file) {
    const ChemStationHeader& h = file.header;
    core::ExtraMap extra;
    extra["file"] = file.name;
    extra["format_version"] = h.version;
    extra["encoding"] = std::string(encoding_name(h.encoding));
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) extra[key] = *value;
    };
    put("file_type", h.file_type);
    put("sample_name", h.sample_name);
    put("description", h.description);
    put("method", h.method);
    put("operator", h.operator_name);
    put("acquired_at", h.acquired_at);
    put("acquired_text", h.acquired_text);
    put("instrument", h.instrument_model);
    put("instrument_name", h.instrument_name);
    put("separation", h.separation);
    put("software", h.software);
    put("software_revision", h.software_revision);
    put("signal", h.signal);
    if (h.vial && *h.vial != 0) extra["vial"] = *h.vial;
    if (h.signal) {
        if (auto sig = parse_signal_pair(*h.signal, "Sig=")) {
            extra["wavelength_nm"] = number(sig->first);
            if (std::isfinite(sig->second)) extra["bandwidth_nm"] = sig->second;
        }
        if (auto ref = parse_signal_pair(*h.signal, "Ref=")) {
            extra["reference_wavelength_nm"] = number(ref->first);
            if (std::isfinite(ref->second)) extra["reference_bandwidth_nm"] = ref->second;
        }
    }
    if (auto code = detector_code(file_stem(file.name))) extra["detector"] = *code;
    if (dataset.method_file) extra["method_file"] = *dataset.method_file;
    if (!dataset.result_modules.empty()) {
        core::json::Array modules;
        for (const ResultModule& m : dataset.result_modules) {
            core::json::Object module;
            if (m.name) module.push_back("name", *m.name);
            if (m.serial) module.push_back("serial", *m.serial);
            if (m.firmware) module.push_back("firmware", *m.firmware);
            if (m.part_number) module.push_back("part_number", *m.part_number);
            modules.emplace_back(std::move(module));
        }
        extra["result_modules"] = std::move(modules);
    }
    return extra;
}

} // namespace chemstation_dataset

namespace {

using chemstation_dataset::file_stem;
using chemstation_dataset::signal_extra;

core::JsonValue rounded(double v) {
    const double r = round12(v);
    return std::isfinite(r) ? core::JsonValue(r) : core::JsonValue(nullptr);
}

core::JsonValue regular_axis(double first_ms, double interval_ms) {
    core::json::Object axis;
    axis.push_back("quantity", "retention_time");
    axis.push_back("unit", "min");
    axis.push_back("first", rounded(first_ms / 60000.0));
    axis.push_back("step", rounded(interval_ms / 60000.0));
    return axis;
}

std::string wavelength_name(double w) {
    if (std::floor(w) == w) return fmt::format("{} nm", static_cast<std::int64_t>(w));
    return fmt::format("{} nm", w);
}

core::TraceInfo chromatogram_trace(const ChemStationDatasetContent& ds,
                                   const ChemStationSignalFile& file, const DecodedBody& body) {
    const ChemStationHeader& h = file.header;
    core::TraceInfo trace;
    trace.name = h.signal ? *h.signal : file_stem(file.name);
    const std::uint64_t n = body.values.size();
    trace.sample_count = n;
    trace.sweep_count = 1;
    core::SignalChannelInfo channel;
    channel.name = file_stem(file.name);
    channel.unit = h.units;
    channel.dtype = h.encoding == BodyEncoding::DeltaRecords       ? "int32"
                    : h.encoding == BodyEncoding::SecondDifference ? "int64"
                                                                   : "float64";
    channel.scale = h.scale;
    channel.offset = h.offset;
    if (h.signal) channel.extra["signal"] = *h.signal;
    trace.channels.push_back(std::move(channel));
    if (h.first_time_ms) {
        trace.start_s = round12(*h.first_time_ms / 1000.0);
    }
    trace.extra = signal_extra(ds, file);
    if (h.first_time_ms) trace.extra["x_start_min"] = rounded(*h.first_time_ms / 60000.0);
    if (h.last_time_ms) trace.extra["x_end_min"] = rounded(*h.last_time_ms / 60000.0);
    if (h.first_time_ms && h.last_time_ms && *h.first_time_ms < *h.last_time_ms && n > 1) {
        const double span = *h.last_time_ms - *h.first_time_ms;
        const double interval = span / static_cast<double>(h.version == "81" ? n : n - 1);
        trace.sample_rate_hz = round12(1000.0 / interval);
        trace.extra["axis"] = regular_axis(*h.first_time_ms, interval);
    }
    return trace;
}

core::TraceInfo diode_array_trace(const ChemStationDatasetContent& ds,
                                  const ChemStationSignalFile& file,
                                  const ChemStationRecordIndex& index) {
    const ChemStationHeader& h = file.header;
    const auto& records = index.records;
    core::TraceInfo trace;
    trace.name = fmt::format("{} spectra", file_stem(file.name));
    trace.sample_count = records.size();
    trace.sweep_count = 1;
    trace.extra = signal_extra(ds, file);
    if (records.empty()) {
        trace.extra["wavelength_range_nm"] = core::json::Array{0.0, 0.0, 0.0};
        return trace;
    }
    const ChemStationSpectrumRecord& first = records.front();
    const double channel_scale = first.float_points ? h.scale * h.scale : h.scale;
    for (std::uint32_t k = 0; k < first.point_count; ++k) {
        core::SignalChannelInfo channel;
        channel.index = k;
        const double w = (first.first + static_cast<double>(k) * first.step) / 20.0;
        channel.name = wavelength_name(w);
        channel.unit = h.units;
        channel.dtype = first.float_points ? "float64" : "int32";
        channel.scale = channel_scale;
        channel.extra["wavelength_nm"] = w;
        trace.channels.push_back(std::move(channel));
    }
    const double t0 = first.time;
    const double tn = records.back().time;
    trace.start_s = round12(t0 / 1000.0);
    trace.extra["x_start_min"] = rounded(t0 / 60000.0);
    trace.extra["x_end_min"] = rounded(tn / 60000.0);
    const std::size_t m = records.size();
    bool uniform = true;
    if (m > 2) {
        std::uint32_t lo = UINT32_MAX, hi = 0;
        for (std::size_t i = 1; i < m; ++i) {
            const std::uint32_t d =
                records[i].time > records[i - 1].time ? records[i].time - records[i - 1].time : 0;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        uniform = hi - lo < 2;
    }
    if (uniform && m >= 2 && tn > t0) {
        const double interval = (tn - t0) / static_cast<double>(m - 1);
        trace.sample_rate_hz = round12(1000.0 / interval);
        trace.extra["axis"] = regular_axis(t0, interval);
    } else if (!uniform) {
        core::SignalChannelInfo time;
        time.index = static_cast<std::uint32_t>(trace.channels.size());
        time.name = "time";
        time.unit = "min";
        time.dtype = "float64";
        core::json::Object axis;
        axis.push_back("quantity", "retention_time");
        axis.push_back("unit", "min");
        axis.push_back("irregular", true);
        axis.push_back("channel", time.index);
        trace.extra["axis"] = std::move(axis);
        trace.extra["irregular_sampling"] = true;
        trace.channels.push_back(std::move(time));
    }
    if (first.float_points) trace.extra["record_encoding"] = "float64";
    trace.extra["wavelength_range_nm"] =
        core::json::Array{first.first / 20.0, first.last / 20.0, first.step / 20.0};
    const bool varies = std::any_of(records.begin(), records.end(), [&](const auto& r) {
        return r.first != first.first || r.last != first.last || r.step != first.step;
    });
    if (varies) trace.extra["wavelength_grid_varies"] = true;
    return trace;
}

core::SpectraInfo mass_spectra_run(const ChemStationDatasetContent& ds,
                                   const ChemStationSignalFile& file,
                                   const ChemStationRecordIndex& index) {
    const ChemStationHeader& h = file.header;
    core::SpectraInfo run;
    run.name = file_stem(file.name);
    run.scan_count = index.records.size();
    run.ms_levels = {1};
    if (!index.records.empty())
        run.rt_range_s = {index.records.front().time / 1000.0, index.records.back().time / 1000.0};
    if (h.instrument_model || h.software || h.instrument_name) {
        core::InstrumentInfo instrument;
        instrument.manufacturer = "Agilent";
        instrument.model = h.instrument_model;
        instrument.software = "ChemStation";
        instrument.software_version = h.software;
        run.instrument = std::move(instrument);
    }
    run.extra = signal_extra(ds, file);
    run.extra.erase("detector");
    std::uint32_t max_pairs = 0;
    for (const auto& r : index.records)
        max_pairs = std::max(max_pairs, r.point_count);
    run.extra["max_pairs_per_scan"] = max_pairs;
    return run;
}

bool ends_early(const SignalBody& body) {
    const BodyEnd* end = nullptr;
    if (const auto* d = std::get_if<DecodedBody>(&body)) end = &d->end;
    if (const auto* r = std::get_if<ChemStationRecordIndex>(&body)) end = &r->end;
    return end && (end->kind == EndKind::Truncated || end->kind == EndKind::Invalid);
}

} // namespace

std::vector<std::size_t> ChemStationDataset::trace_files() const {
    std::vector<std::size_t> out;
    const auto& files = content_.signal_files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto kind = files[i].header.kind;
        if ((kind == SignalKind::Signal || kind == SignalKind::Spectra) &&
            !std::holds_alternative<NotDecoded>(files[i].body))
            out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> ChemStationDataset::spectra_files() const {
    std::vector<std::size_t> out;
    const auto& files = content_.signal_files;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].header.kind == SignalKind::MassSpectra) out.push_back(i);
    return out;
}

core::Result<core::FileInfo> ChemStationDataset::info() const {
    core::FileInfo info;
    const auto traces = trace_files();
    for (std::size_t t = 0; t < traces.size(); ++t) {
        const ChemStationSignalFile& file = content_.signal_files[traces[t]];
        core::TraceInfo trace;
        if (const auto* decoded = std::get_if<DecodedBody>(&file.body)) {
            trace = chromatogram_trace(content_, file, *decoded);
        } else {
            trace = diode_array_trace(content_, file, std::get<ChemStationRecordIndex>(file.body));
        }
        trace.index = static_cast<std::uint32_t>(t);
        info.traces.push_back(std::move(trace));
    }
    const auto runs = spectra_files();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const ChemStationSignalFile& file = content_.signal_files[runs[r]];
        core::SpectraInfo run;
        if (const auto* index = std::get_if<ChemStationRecordIndex>(&file.body)) {
            run = mass_spectra_run(content_, file, *index);
        } else {
            run = mass_spectra_run(content_, file, ChemStationRecordIndex{});
        }
        run.index = static_cast<std::uint32_t>(r);
        info.spectra.push_back(std::move(run));
    }
    info.notes.emplace_back(
        "trace values are scaled: value = raw × scale + offset, with the scale factor from each "
        "file's header");
    std::vector<std::string> undecoded;
    for (const auto& file : content_.signal_files)
        if (std::holds_alternative<NotDecoded>(file.body))
            undecoded.push_back(fmt::format("{} (version {})", file.name, file.header.version));
    if (!undecoded.empty())
        info.notes.push_back(fmt::format("listed but not decoded (unknown version): {}",
                                         fmt::join(undecoded, ", ")));
    if (std::any_of(content_.signal_files.begin(), content_.signal_files.end(),
                    [](const auto& f) { return ends_early(f.body); }))
        info.notes.emplace_back("a signal body ends early (truncated or malformed); run `check`");
    info.format_version = content_.signal_files.front().header.version;
    info.path = content_.name;
    info.size_bytes = content_.total_bytes;
    info.format = chemstation_descriptor();
    if (auto table = vendor_peaks_table()) info.tables.push_back(std::move(*table));
    return info;
}

} // namespace tarnwhistle::chrom

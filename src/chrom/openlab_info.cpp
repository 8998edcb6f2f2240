// The summary of an OpenLab CDS injection: one trace per exposed part with the manifest, header
// and sequence-file facts in its extra, the vendor peaks table and the notes on what was read.
#include <cmath>

#include <fmt/format.h>

#include "chrom/chemstation_dataset.hpp"
#include "chrom/openlab_dataset.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::chrom::openlab_dataset {

namespace {

core::JsonValue rounded(double v) {
    const double r = round12(v);
    return std::isfinite(r) ? core::JsonValue(r) : core::JsonValue(nullptr);
}

std::string_view after_last_of(std::string_view text, std::string_view separators) {
    const std::size_t at = text.find_last_of(separators);
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

// Microlitres per unit of an injection volume; none for a unit not recognised.
std::optional<double> microlitres_per(std::string_view unit) {
    if (unit == "uL" || unit == "ul" || unit == "\u00b5L" || unit == "\u03bcL" ||
        unit == "\u00b5l" || unit == "\u03bcl")
        return 1.0;
    if (unit == "nL" || unit == "nl") return 0.001;
    if (unit == "mL" || unit == "ml") return 1000.0;
    return std::nullopt;
}

std::optional<std::string> separation(const OpenLabDataset& ds) {
    if (ds.sequence && ds.sequence->technique && ds.sequence->technique->size() > 2) {
        const std::string t = core::text::to_ascii_lower(*ds.sequence->technique);
        if (t.starts_with("gas")) return "GC";
        if (t.size() > 5 && t.starts_with("liquid")) return "LC";
    }
    const auto& m = ds.injection.manifest;
    if (m && m->injection_source && m->injection_source->size() > 2 &&
        core::text::to_ascii_upper(*m->injection_source).starts_with("GC "))
        return "GC";
    return std::nullopt;
}

// The sequence measurement of this injection: by data item name against the container's file
// name, else by the result document's injection id.
const SequenceMeasurement* sequence_measurement(const OpenLabDataset& ds) {
    if (!ds.sequence) return nullptr;
    const auto& measurements = ds.sequence->measurements;
    if (ds.injection.container_path) {
        const std::string name = final_name(*ds.injection.container_path);
        for (const SequenceMeasurement& m : measurements)
            if (m.data_item_name && core::text::equals_ignore_ascii_case(*m.data_item_name, name))
                return &m;
    }
    if (ds.acaml && ds.acaml->injection_id)
        for (const SequenceMeasurement& m : measurements)
            if (m.id == *ds.acaml->injection_id) return &m;
    return nullptr;
}

const SequenceModule* module_of(const OpenLabDataset& ds, const SignalPart& part) {
    const SequenceMeasurement* measurement = sequence_measurement(ds);
    if (!measurement) return nullptr;
    for (const AcamlSignal& s : measurement->signals) {
        if (!s.trace_id || !core::text::equals_ignore_ascii_case(*s.trace_id, part.signal.trace_id))
            continue;
        if (!s.instrument_module_id) return nullptr;
        for (const SequenceModule& m : ds.sequence->modules)
            if (m.id == *s.instrument_module_id) return &m;
        return nullptr;
    }
    return nullptr;
}

std::optional<std::string> part_unit(const SignalPart& part) {
    if (part.signal.units) return part.signal.units;
    if (part.header && part.header->units) return part.header->units;
    return std::nullopt;
}

void set_regular_axis(core::TraceInfo& trace, std::string_view quantity, double first, double step,
                      std::uint64_t count) {
    const double last_index = count == 0 ? 0.0 : static_cast<double>(count - 1);
    trace.extra["x_start_min"] = rounded(first / 60000.0);
    trace.extra["x_end_min"] = rounded((first + last_index * step) / 60000.0);
    core::json::Object axis;
    axis.push_back("quantity", std::string(quantity));
    axis.push_back("unit", "min");
    axis.push_back("first", rounded(first / 60000.0));
    axis.push_back("step", rounded(step / 60000.0));
    trace.extra["axis"] = std::move(axis);
    trace.sample_rate_hz = round12(1000.0 / step);
    trace.start_s = round12(first / 1000.0);
}

void spectra_trace(const OpenLabDataset& ds, const PartSpectra& spectra, core::TraceInfo& trace) {
    auto info = ds.injection.spectra[spectra.index]->info();
    if (info && !info->traces.empty()) {
        core::TraceInfo& first = info->traces.front();
        trace.start_s = first.start_s;
        trace.sample_rate_hz = first.sample_rate_hz;
        trace.sample_count = first.sample_count;
        trace.sweep_count = first.sweep_count;
        trace.channels = std::move(first.channels);
        for (auto& [key, value] : first.extra)
            trace.extra.emplace(key, std::move(value));
    }
    trace.extra["spectra"] = true;
}

void sampled_trace(const OpenLabDataset& ds, const SignalPart& part, std::uint32_t index,
                   core::TraceInfo& trace) {
    const std::uint64_t count = stored_value_count(part.content);
    trace.sample_count = count;
    trace.sweep_count = 1;
    std::size_t peaks = 0;
    for (const ResultPeakRow& row : ds.peak_rows)
        if (row.trace == index) ++peaks;
    if (peaks > 0) trace.extra["vendor_peak_count"] = static_cast<std::uint64_t>(peaks);
    core::SignalChannelInfo channel;
    channel.name = part.signal.channel_name;
    channel.unit = part_unit(part);
    channel.dtype = "float64";
    if (part.header) {
        channel.scale = part.header->scale;
        channel.offset = part.header->offset;
    }
    trace.channels.push_back(std::move(channel));

    if (std::holds_alternative<DecodedBody>(part.content)) {
        const auto* h = part.header ? &*part.header : nullptr;
        if (!h || !h->first_time_ms || !h->last_time_ms) return;
        const std::uint64_t n = h->version == "81" ? count : (count == 0 ? 0 : count - 1);
        if (n == 0 || !(*h->last_time_ms > *h->first_time_ms)) return;
        const double step = (*h->last_time_ms - *h->first_time_ms) / static_cast<double>(n);
        set_regular_axis(trace, "retention_time", *h->first_time_ms, step, count);
        return;
    }
    const auto& curve = std::get<InstrumentCurve>(part.content);
    if (const auto axis = regular_axis(curve)) {
        set_regular_axis(trace, "time", axis->first, axis->second, count);
        return;
    }
    if (curve.times_ms.empty()) return;
    trace.extra["irregular_times"] = true;
    trace.extra["x_start_min"] = rounded(curve.times_ms.front() / 60000.0);
    trace.extra["x_end_min"] = rounded(curve.times_ms.back() / 60000.0);
    core::SignalChannelInfo time;
    time.index = 1;
    time.name = "time";
    time.unit = "min";
    time.dtype = "float64";
    trace.channels.push_back(std::move(time));
    trace.start_s = round12(curve.times_ms.front() / 1000.0);
}

} // namespace

std::string final_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return {};
    return core::source::lossy_utf8(last);
}

std::vector<std::size_t> exposed_signals(const std::vector<SignalPart>& parts) {
    std::vector<std::size_t> out;
    const auto group = [&](auto holds) {
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (holds(parts[i].content)) out.push_back(i);
    };
    group([](const PartContent& c) { return std::holds_alternative<DecodedBody>(c); });
    group([](const PartContent& c) { return std::holds_alternative<InstrumentCurve>(c); });
    group([](const PartContent& c) { return std::holds_alternative<PartSpectra>(c); });
    return out;
}

std::optional<std::pair<double, double>> regular_axis(const InstrumentCurve& curve) {
    const auto& t = curve.times_ms;
    if (t.size() < 2) return std::nullopt;
    const double step = (t.back() - t.front()) / static_cast<double>(t.size() - 1);
    if (!(step > 0)) return std::nullopt;
    for (std::size_t k = 1; k < t.size(); ++k)
        if (!(std::abs(t[k] - t[k - 1] - step) <= 1e-6 * step)) return std::nullopt;
    return std::pair{t.front(), step};
}

core::ExtraMap signal_extra(const OpenLabDataset& ds, const SignalPart& part) {
    const ManifestSignal& s = part.signal;
    core::ExtraMap extra;
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) extra[key] = *value;
    };
    if (ds.injection.container_path) extra["file"] = final_name(*ds.injection.container_path);
    put("part", part.member);
    extra["trace_id"] = s.trace_id;
    extra["encoding"] = std::string(after_last_of(s.encoding, "/"));
    if (part.header) extra["format_version"] = part.header->version;
    extra["channel"] = s.channel_name;
    put("signal", s.description);
    put("detector", s.device_name);
    if (s.device_number) extra["device_number"] = *s.device_number;
    if (s.is_integrable != Integrable::Unknown)
        extra["integrable"] = s.is_integrable == Integrable::True;
    if (s.number_of_values) extra["declared_values"] = *s.number_of_values;
    if (const auto& m = ds.injection.manifest) {
        put("sample_name", m->sample_name);
        put("operator", m->run_operator);
        put("acquired_at", m->run_date_time);
        if (m->acquisition_method) {
            extra["method"] = std::string(after_last_of(*m->acquisition_method, "\\/"));
            extra["method_path"] = *m->acquisition_method;
        }
        put("vial", m->location);
        if (m->injection_volume) {
            const std::string unit(
                core::text::trim_white_space(m->injection_volume_units.value_or("\u00b5L")));
            if (const auto factor = microlitres_per(unit))
                extra["injection_volume"] = rounded(*m->injection_volume * *factor);
        }
        put("injection_source", m->injection_source);
        if (m->sequence_line) extra["sequence_line"] = *m->sequence_line;
        if (m->replicate) extra["replicate"] = *m->replicate;
        put("barcode", m->barcode);
    }
    put("separation", separation(ds));
    extra["software"] = "OpenLab CDS";
    if (ds.sequence) {
        put("software_version", ds.sequence->acquisition_software);
        put("instrument_name", ds.sequence->instrument_name);
    }
    if (const SequenceModule* module = module_of(ds, part)) {
        put("instrument", module->part_no);
        put("instrument_serial", module->serial_no);
        put("module", module->name);
        put("module_firmware", module->firmware_revision);
    }
    if (part.header && part.header->signal) {
        if (auto sig = parse_signal_pair(*part.header->signal, "Sig=")) {
            extra["wavelength_nm"] = sig->first;
            if (std::isfinite(sig->second)) extra["bandwidth_nm"] = sig->second;
        }
        if (auto ref = parse_signal_pair(*part.header->signal, "Ref=")) {
            extra["reference_wavelength_nm"] = ref->first;
            if (std::isfinite(ref->second)) extra["reference_bandwidth_nm"] = ref->second;
        }
    }
    return extra;
}

core::FileInfo info(const OpenLabDataset& ds) {
    core::FileInfo out;
    const auto& parts = ds.injection.parts;
    const auto exposed = exposed_signals(parts);
    for (std::size_t i = 0; i < exposed.size(); ++i) {
        const SignalPart& part = parts[exposed[i]];
        core::TraceInfo trace;
        trace.index = static_cast<std::uint32_t>(i);
        trace.name = part.signal.description.value_or(part.signal.channel_name);
        trace.extra = signal_extra(ds, part);
        if (const auto* spectra = std::get_if<PartSpectra>(&part.content))
            spectra_trace(ds, *spectra, trace);
        else
            sampled_trace(ds, part, trace.index, trace);
        out.traces.push_back(std::move(trace));
    }
    out.path = core::source::lossy_utf8(ds.path);
    out.size_bytes = ds.injection.container_length + ds.result_length;
    out.format = format_info();
    for (const SignalPart& part : parts)
        if (part.header) {
            out.format_version = part.header->version;
            break;
        }
    if (auto table = vendor_peaks_table(ds)) out.tables.push_back(std::move(*table));
    out.notes = ds.notes;
    if (!out.traces.empty())
        out.notes.emplace_back("trace values are scaled: value = raw × scale, with the scale "
                               "factor from each part's header");
    if (ds.acaml)
        out.notes.push_back(fmt::format("tables[0] (vendor_peaks) holds the vendor's own "
                                        "integration results ({} peaks, signals matched by {})",
                                        ds.peak_rows.size(), association_text(ds.association)));
    if (ds.result_error)
        out.notes.push_back(fmt::format("the result package was not read: {}", *ds.result_error));
    if (!ds.injection.container_path)
        out.notes.emplace_back("no injection container (.dx) with the same name: results only");
    return out;
}

core::ProvenanceMap provenance() {
    using core::EvidenceKind;
    core::ProvenanceMap map;
    for (const char* path :
         {"format_version", "traces[].sample_count", "traces[].sample_rate_hz", "traces[].start_s",
          "traces[].channels[].unit", "traces[].channels[].scale", "traces[].extra.sample_name",
          "traces[].extra.operator", "traces[].extra.acquired_at", "traces[].extra.method",
          "traces[].extra.vial", "traces[].extra.injection_volume", "traces[].extra.signal",
          "traces[].extra.separation", "traces[].extra.wavelength_nm",
          "tables[].extra.signal_mapping"})
        map.emplace(path, EvidenceKind::Inferred);
    map.emplace("traces[].extra.instrument", EvidenceKind::PriorArt);
    map.emplace("traces[].extra.instrument_serial", EvidenceKind::PriorArt);
    map.emplace("tables[].columns", EvidenceKind::VendorImpl);
    return map;
}

} // namespace tarnwhistle::chrom::openlab_dataset

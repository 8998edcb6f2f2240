// Trace measurements by family: NMR FIDs and spectra, spectroscopy spectra, chromatograms and
// detector signals, electrophysiology recordings and other sampled signals.

#include "core/experiment/classifiers.hpp"
#include "core/experiment/measurement_text.hpp"
#include "core/experiment/measurements.hpp"
#include "core/experiment/terms.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/units/quantity.hpp"

namespace tarnwhistle::core::experiment {
namespace {

const JsonValue* extra_member(const ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : &it->second;
}

std::optional<double> number_member(const ExtraMap& extra, std::string_view key) {
    double d = 0;
    const JsonValue* v = extra_member(extra, key);
    if (v != nullptr && v->get_f64(d)) return d;
    return std::nullopt;
}

const std::string* text_member(const ExtraMap& extra, std::string_view key) {
    const JsonValue* v = extra_member(extra, key);
    return v != nullptr ? v->as_string() : nullptr;
}

std::string trace_label(const TraceInfo& trace) {
    return trace.name ? *trace.name : "trace " + std::to_string(trace.index);
}

std::string_view nucleus_accession(const std::optional<std::string>& nucleus) {
    if (nucleus && *nucleus == "13C") return "CHMO:0000595";
    if (nucleus && *nucleus == "1H") return "CHMO:0000593";
    return "CHMO:0000591";
}

void set_technique(Measurement& m, std::string_view accession) {
    m.technique = ms_term(accession);
}

void nmr_trace(Measurement& m, const TraceInfo& trace) {
    std::size_t dims = 1;
    if (const JsonValue* v = extra_member(trace.extra, "indirect_dimensions"))
        if (const json::Array* a = v->as_array()) dims = a->size() + 1;
    const auto nuc = nucleus(trace.extra);
    set_technique(m, dims >= 3   ? "CHMO:0000591"
                     : dims == 2 ? "CHMO:0000598"
                                 : nucleus_accession(nuc));
    const std::string* kind = text_member(trace.extra, "kind");
    const std::string_view data_kind =
        kind != nullptr && *kind == "time_domain" ? "FID (time domain)" : "processed spectrum";
    // Single blanks between the pieces, also for a multi-dimensional trace without a nucleus.
    std::string& what = m.what;
    if (dims >= 2) what = std::to_string(dims) + "D";
    if (nuc) what += (what.empty() ? "" : " ") + *nuc;
    what += (what.empty() ? "NMR " : " NMR ") + std::string(data_kind);
    if (auto mhz = number_member(trace.extra, "spectrometer_frequency_mhz"))
        what += ", " + number_text(*mhz) + " MHz";
    std::uint64_t scans = 0;
    if (const JsonValue* v = extra_member(trace.extra, "scans");
        v != nullptr && v->get_u64(scans)) {
        what += ", " + count_text(scans, "scan", "scans");
        m.parameters["scans"] = count_quantity(scans);
    }
    if (const std::string* program = text_member(trace.extra, "pulse_program"))
        what += ", pulse program " + *program;
}

void spectroscopy_trace(Measurement& m, const TraceInfo& trace) {
    const std::string* stored = text_member(trace.extra, "data_type");
    const std::string data_type = stored != nullptr ? *stored : "spectrum";
    const auto nuc = nucleus(trace.extra);
    switch (classify_data_type(data_type)) {
    case DataTypeClass::Nmr:
        set_technique(m, data_type.find("nD") != std::string::npos ? "CHMO:0000598"
                                                                   : nucleus_accession(nuc));
        break;
    case DataTypeClass::Infrared:
        set_technique(m, "CHMO:0000630");
        break;
    case DataTypeClass::UvVis:
        set_technique(m, "CHMO:0000292");
        break;
    case DataTypeClass::Mass:
        set_technique(m, "CHMO:0000470");
        break;
    case DataTypeClass::Raman:
        set_technique(m, "CHMO:0000656");
        break;
    case DataTypeClass::Other:
        break;
    }
    m.what = data_type;
    if (nuc) m.what += ", " + *nuc;
    if (auto mhz = number_member(trace.extra, "observe_frequency_mhz"))
        m.what += ", " + number_text(*mhz) + " MHz";
    m.what += ", " + count_text(trace.sample_count, "point", "points");
}

void chromatography_trace(Measurement& m, const DerivationContext& ctx, const TraceInfo& trace) {
    const std::string& family = ctx.info.format.family;
    const auto detector = chromatography_detector(trace);
    if (detector)
        if (auto term = ms_term(detector->accession)) m.terms.push_back(std::move(*term));
    if (family == "chromatography")
        set_technique(m, separation(ctx) == std::optional<std::string_view>("GC") ? "CHMO:0001002"
                                                                                  : "CHMO:0001004");
    const bool time_axis = trace.extra.contains("irregular_sampling") ||
                           trace.extra.contains("x_end_min") || trace.extra.contains("run_time_s");
    const std::string label = trace_label(trace);
    const std::string upper = text::to_ascii_upper(label);
    if (upper == "TIC" || upper.starts_with("TIC ")) {
        m.what = "total ion current chromatogram";
    } else if (upper == "BPC" || upper.starts_with("BPC ")) {
        m.what = "base peak chromatogram";
    } else {
        m.what = time_axis ? "chromatogram" : "signal";
        if (detector)
            m.what += ", " + std::string(detector->label) + " detector";
        else
            m.what += " \u201C" + label + "\u201D";
    }
    if (auto wl = number_member(trace.extra, "wavelength_nm")) {
        m.what += " at " + number_text(*wl) + " nm";
        m.parameters["wavelength"] = units::quantity("nm", *wl);
    }
    std::optional<double> run_s;
    if (auto end_min = number_member(trace.extra, "x_end_min"))
        run_s = *end_min * 60;
    else
        run_s = number_member(trace.extra, "run_time_s");
    if (run_s && *run_s > 0) m.what += ", " + duration_text(*run_s);
    m.what += ", " + count_text(trace.sample_count, "point", "points");
}

void electrophysiology_trace(Measurement& m, std::string_view format_id, const TraceInfo& trace) {
    set_technique(m, format_id == "abf" || format_id == "atf" ? "OBI:0002176" : "OBI:0000454");
    std::string labels;
    for (std::size_t i = 0; i < trace.channels.size(); ++i) {
        if (i == 6) {
            labels += ", \u2026";
            break;
        }
        const SignalChannelInfo& c = trace.channels[i];
        if (i > 0) labels += ", ";
        labels += c.name;
        if (c.unit && !c.unit->empty()) labels += " [" + *c.unit + "]";
    }
    m.what = "electrophysiology, " + count_text(trace.channels.size(), "channel", "channels") +
             " (" + labels + ")";
    if (trace.sample_rate_hz > 0) {
        const double duration = static_cast<double>(trace.sample_count) / trace.sample_rate_hz;
        if (trace.sweep_count >= 2)
            m.what += ", " + std::to_string(trace.sweep_count) + " sweeps \u00D7 " +
                      duration_text(duration);
        else
            m.what += ", " + duration_text(duration);
        m.what += " at " + frequency_text(trace.sample_rate_hz);
        m.parameters["sample_rate"] = units::quantity("Hz", trace.sample_rate_hz);
    }
    m.parameters["channels"] = count_quantity(trace.channels.size());
    m.parameters["sweeps"] = count_quantity(trace.sweep_count);
}

} // namespace

DataTypeClass classify_data_type(std::string_view text) {
    const std::string t = text::to_ascii_upper(text);
    const auto has = [&t](std::string_view n) { return t.find(n) != std::string::npos; };
    if (has("NMR")) return DataTypeClass::Nmr;
    if (has("INFRARED") || t.starts_with("IR")) return DataTypeClass::Infrared;
    if (has("UV") || has("VIS")) return DataTypeClass::UvVis;
    if (has("MASS")) return DataTypeClass::Mass;
    if (has("RAMAN")) return DataTypeClass::Raman;
    return DataTypeClass::Other;
}

std::optional<DataTypeClass> data_type_kind(const DerivationContext& ctx) {
    const auto found = text_at(ctx, "traces[0].extra.data_type");
    if (!found) return std::nullopt;
    return classify_data_type(found->text);
}

std::optional<std::string> nucleus(const ExtraMap& extra) {
    const std::string* stored = text_member(extra, "nucleus");
    if (stored == nullptr) return std::nullopt;
    std::string_view t = *stored;
    while (t.starts_with('^'))
        t.remove_prefix(1);
    t = text::trim_white_space(t);
    if (t.empty() || text::equals_ignore_ascii_case(t, "off")) return std::nullopt;
    return std::string(t);
}

Measurement trace_measurement(const DerivationContext& ctx, const TraceInfo& trace) {
    Measurement m;
    m.kind = MeasurementKind::Trace;
    m.indices = {trace.index};
    const std::string& family = ctx.info.format.family;
    if (family == "nmr") {
        nmr_trace(m, trace);
    } else if (family == "spectroscopy") {
        spectroscopy_trace(m, trace);
    } else if (family == "chromatography" || family == "mass-spectrometry") {
        chromatography_trace(m, ctx, trace);
    } else if (family == "electrophysiology") {
        electrophysiology_trace(m, ctx.info.format.id, trace);
    } else {
        m.what = "signal \u201C" + trace_label(trace) + "\u201D, " +
                 count_text(trace.channels.size(), "channel", "channels");
        if (trace.sample_rate_hz > 0) m.what += " at " + frequency_text(trace.sample_rate_hz);
    }
    m.parameters["points"] = count_quantity(trace.sample_count);
    return m;
}

} // namespace tarnwhistle::core::experiment

#include "lib/json/quant_output.hpp"

namespace tarnwhistle::native::json {

namespace {

using core::json::Writer;
namespace qa = quant::analyze;
namespace qb = quant::bands;
namespace qe = quant::extract;

void write_chromatogram(Writer& w, const qe::Chromatogram& c) {
    w.begin_object();
    w.field("label", c.label);
    w.field("kind", c.kind);
    w.field("source", c.source);
    w.optional_field("mz", c.mz);
    w.optional_field("mz_window", c.mz_window);
    w.optional_field("mz_range", c.mz_range);
    w.optional_field("precursor_mz", c.precursor_mz);
    w.optional_field("product_mz", c.product_mz);
    w.optional_field("ms_level", c.ms_level);
    w.optional_field("polarity", c.polarity);
    w.optional_field("scan_filter", c.scan_filter);
    w.optional_field("aggregation", c.aggregation);
    w.optional_field("centroid_scans", c.centroid_scans);
    w.optional_field("profile_scans", c.profile_scans);
    w.optional_field("intensity_source", c.intensity_source);
    w.optional_field("intensity_unit", c.intensity_unit);
    w.field("points", c.points);
    w.optional_field("apex_rt_min", c.apex_rt_min);
    w.optional_field("apex_intensity", c.apex_intensity);
    w.optional_field("integral", c.integral);
    w.field("rt_min", c.rt_min);
    w.field("intensity", c.intensity);
    w.field("decimated", c.decimated);
    w.nonempty_field("notes", c.notes);
    w.end_object();
}

void write_method(Writer& w, const quant::peaks::DetectionMethod& m) {
    w.begin_object();
    w.field("smoothing", m.smoothing);
    w.field("smooth_window_points", m.smooth_window_points);
    w.field("smooth_auto", m.smooth_auto);
    w.optional_field("characteristic_width_points", m.characteristic_width_points);
    w.field("noise", m.noise);
    w.field("noise_method", m.noise_method);
    w.field("min_snr", m.min_snr);
    w.optional_field("min_height", m.min_height);
    w.optional_field("min_width_min", m.min_width_min);
    w.field("min_points", m.min_points);
    w.field("baseline", m.baseline);
    w.optional_field("skim_ratio", m.skim_ratio);
    w.field("baseline_window_points", m.baseline_window_points);
    w.optional_field("slope_noise", m.slope_noise);
    w.optional_field("look_ahead_points", m.look_ahead_points);
    w.optional_field("rt_range_min", m.rt_range_min);
    w.field("integration", m.integration);
    w.field("area_time_unit", m.area_time_unit);
    w.field("points", m.points);
    w.end_object();
}

void write_chromatogram_analysis(Writer& w, const qa::ChromatogramAnalysis& a) {
    w.begin_object();
    w.field("label", a.label);
    w.field("kind", a.kind);
    w.field("source", a.source);
    w.optional_field("mz", a.mz);
    w.optional_field("mz_window", a.mz_window);
    w.optional_field("precursor_mz", a.precursor_mz);
    w.optional_field("product_mz", a.product_mz);
    w.optional_field("intensity_unit", a.intensity_unit);
    w.field("area_unit", a.area_unit);
    w.field("points", a.points);
    w.key("method");
    write_method(w, a.method);
    w.field("peak_count", a.peak_count);
    w.field("total_area", a.total_area);
    w.optional_field("main_peak", a.main_peak);
    w.optional_field("main_peak_area_percent", a.main_peak_area_percent);
    write_peak_list(w, "peaks", a.peaks);
    if (a.picked) {
        w.key("picked");
        w.begin_object();
        w.field("expected_rt_min", a.picked->expected_rt_min);
        w.field("rt_window_min", a.picked->rt_window_min);
        w.field("rule", a.picked->rule);
        if (a.picked->peak) {
            w.key("peak");
            write_peak_table(w, *a.picked->peak);
        }
        w.end_object();
    }
    if (!a.manual.empty()) write_peak_list(w, "manual", a.manual);
    w.nonempty_field("notes", a.notes);
    w.end_object();
}

void write_compound(Writer& w, const qa::CompoundResult& c) {
    w.begin_object();
    w.field("path", c.path);
    w.field("compound", c.compound);
    w.field("chromatogram", c.chromatogram);
    w.optional_field("expected_rt_min", c.expected_rt_min);
    w.optional_field("rt_window_min", c.rt_window_min);
    w.field("found", c.found);
    w.optional_field("rt_min", c.rt_min);
    w.optional_field("rt_shift_min", c.rt_shift_min);
    w.optional_field("area", c.area);
    w.optional_field("height", c.height);
    w.optional_field("snr", c.snr);
    w.optional_field("width_half_min", c.width_half_min);
    w.optional_field("tailing_factor", c.tailing_factor);
    w.optional_field("start_min", c.start_min);
    w.optional_field("end_min", c.end_min);
    w.optional_field("baseline_code", c.baseline_code);
    w.optional_field("area_percent", c.area_percent);
    w.optional_field("area_unit", c.area_unit);
    w.optional_field("note", c.note);
    w.end_object();
}

void write_band(Writer& w, const qb::Band& b) {
    w.begin_object();
    w.field("number", b.number);
    w.field("x", b.x);
    w.field("start", b.start);
    w.field("end", b.end);
    w.field("height", b.height);
    w.field("area", b.area);
    w.field("area_percent", b.area_percent);
    w.optional_field("centroid", b.centroid);
    w.optional_field("width_half", b.width_half);
    w.optional_field("snr", b.snr);
    w.field("points", b.points);
    w.field("baseline_code", b.baseline_code);
    w.field("baseline_start", b.baseline_start);
    w.field("baseline_end", b.baseline_end);
    w.optional_field("baseline_reason", b.baseline_reason);
    w.end_object();
}

void write_region(Writer& w, const qb::SpectralRegion& r) {
    w.begin_object();
    w.field("number", r.number);
    w.field("from", r.from);
    w.field("to", r.to);
    w.field("x_first", r.x_first);
    w.field("x_last", r.x_last);
    w.field("points", r.points);
    w.field("baseline", r.baseline);
    w.field("baseline_start", r.baseline_start);
    w.field("baseline_end", r.baseline_end);
    w.field("area", r.area);
    w.field("area_no_baseline", r.area_no_baseline);
    w.field("max_x", r.max_x);
    w.field("max_height", r.max_height);
    w.field("max_value", r.max_value);
    w.optional_field("centroid", r.centroid);
    w.nonempty_field("peaks", r.peaks);
    w.field("peaks_area", r.peaks_area);
    w.end_object();
}

void write_spectrum(Writer& w, const qb::SpectrumAnalysis& s) {
    w.begin_object();
    w.field("label", s.label);
    w.field("kind", s.kind);
    w.field("source", s.source);
    w.field("trace", s.trace);
    w.field("sweep", s.sweep);
    w.field("channel", s.channel);
    w.field("x_quantity", s.x_quantity);
    w.optional_field("x_unit", s.x_unit);
    w.field("y_quantity", s.y_quantity);
    w.optional_field("intensity_unit", s.intensity_unit);
    w.field("area_unit", s.area_unit);
    w.field("points", s.points);
    w.field("x_min", s.x_min);
    w.field("x_max", s.x_max);
    if (s.bands_are_minima) w.field("bands_are_minima", true);
    w.key("method");
    w.begin_object();
    w.field("smoothing", s.method.smoothing);
    w.field("smooth_window_points", s.method.smooth_window_points);
    w.field("noise", s.method.noise);
    w.field("noise_method", s.method.noise_method);
    w.field("min_snr", s.method.min_snr);
    w.optional_field("min_height", s.method.min_height);
    w.optional_field("min_width", s.method.min_width);
    w.field("baseline", s.method.baseline);
    w.field("region_baseline", s.method.region_baseline);
    w.field("integration", s.method.integration);
    w.end_object();
    w.field("peak_count", s.peak_count);
    w.key("peaks");
    w.begin_array();
    for (const qb::Band& b : s.peaks)
        write_band(w, b);
    w.end_array();
    if (!s.regions.empty()) {
        w.key("regions");
        w.begin_array();
        for (const qb::SpectralRegion& r : s.regions)
            write_region(w, r);
        w.end_array();
    }
    w.nonempty_field("notes", s.notes);
    w.end_object();
}

} // namespace

void write_peak_table(Writer& w, const quant::peaks::Peak& p) {
    w.begin_object();
    w.field("number", p.number);
    w.field("rt_min", p.rt_min);
    w.field("start_min", p.start_min);
    w.field("end_min", p.end_min);
    w.field("height", p.height);
    w.field("area", p.area);
    w.field("area_percent", p.area_percent);
    w.optional_field("width_half_min", p.width_half_min);
    w.optional_field("width_10pct_min", p.width_10pct_min);
    w.optional_field("width_5pct_min", p.width_5pct_min);
    w.field("width_base_min", p.width_base_min);
    w.optional_field("tailing_factor", p.tailing_factor);
    w.optional_field("asymmetry_factor", p.asymmetry_factor);
    w.optional_field("plates", p.plates);
    w.optional_field("resolution", p.resolution);
    w.optional_field("snr", p.snr);
    w.field("points", p.points);
    w.field("baseline_code", p.baseline_code);
    w.field("baseline_start", p.baseline_start);
    w.field("baseline_end", p.baseline_end);
    w.optional_field("baseline_reason", p.baseline_reason);
    w.end_object();
}

void write_peak_list(Writer& w, std::string_view key,
                     const std::vector<quant::peaks::Peak>& peaks) {
    w.key(key);
    w.begin_array();
    for (const auto& p : peaks)
        write_peak_table(w, p);
    w.end_array();
}

void write_trace_analysis(Writer& w, const std::vector<qb::SpectrumAnalysis>& spectra) {
    for (const auto& s : spectra)
        write_spectrum(w, s);
}

void write_chromatogram_set(const qe::ChromatogramSet& set, std::string& out) {
    Writer w(out);
    w.begin_object();
    w.field("path", set.path);
    w.field("format", set.format);
    w.optional_field("run", set.run);
    w.field("spectra_read", set.spectra_read);
    w.key("chromatograms");
    w.begin_array();
    for (const auto& c : set.chromatograms)
        write_chromatogram(w, c);
    w.end_array();
    w.optional_field("output", set.output);
    w.nonempty_field("notes", set.notes);
    w.end_object();
}

void write_peak_report(const qa::PeakReport& report, std::string& out) {
    Writer w(out);
    w.begin_object();
    w.field("path", report.path);
    w.field("format", report.format);
    w.key("chromatograms");
    w.begin_array();
    for (const auto& a : report.chromatograms)
        write_chromatogram_analysis(w, a);
    w.end_array();
    if (!report.compounds.empty()) {
        w.key("compounds");
        w.begin_array();
        for (const auto& c : report.compounds)
            write_compound(w, c);
        w.end_array();
    }
    if (!report.spectra.empty()) {
        w.key("spectra");
        w.begin_array();
        write_trace_analysis(w, report.spectra);
        w.end_array();
    }
    w.nonempty_field("outputs", report.outputs);
    w.nonempty_field("notes", report.notes);
    w.end_object();
}

} // namespace tarnwhistle::native::json

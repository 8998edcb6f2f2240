#include "lib/json/scan_list.hpp"

namespace tarnwhistle::native::json {

void write_scan_header(Writer& w, const core::ScanHeader& h) {
    w.begin_object();
    w.field("index", h.index);
    w.field("scan_number", h.scan_number);
    w.optional_field("native_id", h.native_id);
    w.field("ms_level", h.ms_level);
    w.nullable_field("rt_s", h.rt_s);
    w.field("polarity", core::polarity_name(h.polarity));
    w.field("centroided", h.centroided);
    w.optional_field("precursor_mz", h.precursor_mz);
    w.optional_field("precursor_charge", h.precursor_charge);
    w.optional_field("precursor_intensity", h.precursor_intensity);
    w.optional_field("isolation_window_mz", h.isolation_window_mz);
    w.optional_field("activation", h.activation);
    w.optional_field("collision_energy", h.collision_energy);
    w.optional_field("inverse_reduced_mobility", h.inverse_reduced_mobility);
    w.optional_field("scan_filter", h.scan_filter);
    w.optional_field("scan_window_mz", h.scan_window_mz);
    w.optional_field("total_ion_current", h.total_ion_current);
    w.optional_field("base_peak_mz", h.base_peak_mz);
    w.optional_field("base_peak_intensity", h.base_peak_intensity);
    w.optional_field("point_count", h.point_count);
    write_extra_if_any(w, h.extra);
    w.end_object();
}

void write_scan_filter(Writer& w, const core::ScanFilter& f) {
    w.begin_object();
    w.optional_field("ms_level", f.ms_level);
    w.optional_field("polarity", f.polarity);
    w.optional_field("rt_min_s", f.rt_min_s);
    w.optional_field("rt_max_s", f.rt_max_s);
    w.optional_field("precursor_mz", f.precursor_mz);
    w.optional_field("precursor_tol_mz", f.precursor_tol_mz);
    w.optional_field("precursor_tol_ppm", f.precursor_tol_ppm);
    w.optional_field("charge", f.charge);
    w.optional_field("activation", f.activation);
    w.optional_field("filter_contains", f.filter_contains);
    w.end_object();
}

namespace {

bool any_criterion(const core::ScanFilter& f) {
    return f.ms_level || f.polarity || f.rt_min_s || f.rt_max_s || f.precursor_mz ||
           f.precursor_tol_mz || f.precursor_tol_ppm || f.charge || f.activation ||
           f.filter_contains;
}

} // namespace

std::string scan_list_text(const ScanListAnswer& a) {
    const auto& s = *a.selection;
    std::string out;
    Writer w(out);
    w.begin_object();
    w.field("path", a.path);
    w.field("format", a.format);
    w.field("run", a.run);
    w.field("scan_count", s.visited);
    w.field("source", a.source);
    if (any_criterion(*a.filter)) {
        w.key("filter");
        write_scan_filter(w, *a.filter);
    }
    w.field("matched", s.matched);
    w.field("offset", a.offset);
    const std::uint64_t returned = s.kept.size();
    w.field("returned", returned);
    const std::uint64_t end = a.offset + returned < a.offset ? UINT64_MAX : a.offset + returned;
    w.field("truncated", end < s.matched);
    w.key("ms_level_counts");
    w.begin_object();
    for (const auto& [level, count] : s.ms_level_counts) w.field(level, count);
    w.end_object();
    w.optional_field("rt_range_s", s.rt_range_s);
    w.key("scans");
    w.begin_array();
    for (const auto& h : s.kept) write_scan_header(w, h);
    w.end_array();
    w.end_object();
    return out;
}

} // namespace tarnwhistle::native::json

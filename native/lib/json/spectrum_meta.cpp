#include "lib/json/spectrum_meta.hpp"

namespace tarnwhistle::native::json {

void write_spectrum_meta(Writer& w, const core::Spectrum& s) {
    w.begin_object();
    w.field("index", s.index);
    w.field("scan_number", s.scan_number);
    w.field("ms_level", s.ms_level);
    w.nullable_field("rt_s", s.rt_s);
    w.field("polarity", core::polarity_name(s.polarity));
    w.field("centroided", s.centroided);
    w.optional_field("precursor_mz", s.precursor_mz);
    w.optional_field("precursor_charge", s.precursor_charge);
    w.optional_field("scan_filter", s.scan_filter);
    w.optional_field("total_ion_current", s.total_ion_current);
    w.optional_field("native_id", s.native_id);
    w.optional_field("base_peak_mz", s.base_peak_mz);
    w.optional_field("base_peak_intensity", s.base_peak_intensity);
    w.optional_field("precursor_intensity", s.precursor_intensity);
    w.optional_field("isolation_window_mz", s.isolation_window_mz);
    w.optional_field("activation", s.activation);
    w.optional_field("collision_energy", s.collision_energy);
    w.optional_field("inverse_reduced_mobility", s.inverse_reduced_mobility);
    w.optional_field("scan_window_mz", s.scan_window_mz);
    write_extra_if_any(w, s.extra);
    w.field("mz", s.mz);
    w.key("intensity");
    w.begin_array();
    for (const float v : s.intensity)
        write_float32(w, v);
    w.end_array();
    w.end_object();
}

} // namespace tarnwhistle::native::json

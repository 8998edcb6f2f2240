#include "lib/json/info_output.hpp"

#include "lib/json/assurance.hpp"
#include "lib/json/experiment.hpp"
#include "lib/json/images.hpp"

namespace tarnwhistle::native::json {
namespace {

void write_column(Writer& w, const core::ColumnInfo& c) {
    w.begin_object();
    w.field("index", c.index);
    w.field("name", c.name);
    w.optional_field("label", c.label);
    w.field("dtype", c.dtype);
    w.optional_field("unit", c.unit);
    w.optional_field("range", c.range);
    write_extra_if_any(w, c.extra);
    w.end_object();
}

void write_table(Writer& w, const core::TableInfo& t) {
    w.begin_object();
    w.field("index", t.index);
    w.optional_field("name", t.name);
    w.field("row_count", t.row_count);
    w.key("columns");
    w.begin_array();
    for (const auto& c : t.columns)
        write_column(w, c);
    w.end_array();
    write_extra_if_any(w, t.extra);
    w.end_object();
}

void write_spectra(Writer& w, const core::SpectraInfo& s) {
    w.begin_object();
    w.field("index", s.index);
    w.optional_field("name", s.name);
    w.field("scan_count", s.scan_count);
    w.field("ms_levels", s.ms_levels);
    w.optional_field("rt_range_s", s.rt_range_s);
    if (s.instrument) write_instrument(w, s.instrument);
    write_extra_if_any(w, s.extra);
    w.end_object();
}

void write_signal_channel(Writer& w, const core::SignalChannelInfo& c) {
    w.begin_object();
    w.field("index", c.index);
    w.field("name", c.name);
    w.optional_field("unit", c.unit);
    w.field("dtype", c.dtype);
    w.field("scale", c.scale);
    w.field("offset", c.offset);
    write_extra_if_any(w, c.extra);
    w.end_object();
}

void write_trace(Writer& w, const core::TraceInfo& t) {
    w.begin_object();
    w.field("index", t.index);
    w.optional_field("name", t.name);
    w.field("sample_rate_hz", t.sample_rate_hz);
    w.field("sample_count", t.sample_count);
    w.field("sweep_count", t.sweep_count);
    w.key("channels");
    w.begin_array();
    for (const auto& c : t.channels)
        write_signal_channel(w, c);
    w.end_array();
    w.optional_field("start_s", t.start_s);
    write_extra_if_any(w, t.extra);
    w.end_object();
}

void write_plate_well(Writer& w, const core::PlateWell& well) {
    w.begin_object();
    w.field("well", well.well);
    w.field("row", well.row);
    w.field("column", well.column);
    w.field("row_index", well.row_index);
    w.field("column_index", well.column_index);
    w.field("images", well.images);
    w.field("planes_missing", well.planes_missing);
    w.end_object();
}

void write_plate(Writer& w, const core::PlateSummary& p) {
    w.begin_object();
    w.optional_field("id", p.id);
    w.optional_field("name", p.name);
    w.optional_field("plate_type", p.plate_type);
    w.field("rows", p.rows);
    w.field("columns", p.columns);
    w.key("wells");
    w.begin_array();
    for (const auto& well : p.wells)
        write_plate_well(w, well);
    w.end_array();
    w.field("field_count", p.field_count);
    w.field("planes_expected", p.planes_expected);
    w.field("planes_absent", p.planes_absent);
    w.field("planes_missing", p.planes_missing);
    w.field("complete", p.complete);
    write_extra_if_any(w, p.extra);
    w.end_object();
}

} // namespace

void write_info_output(Writer& w, const core::InfoOutput& info) {
    w.begin_object();
    w.field("path", info.path);
    w.field("size_bytes", info.size_bytes);
    w.key("format");
    write_format_descriptor(w, info.format);
    w.optional_field("format_version", info.format_version);
    write_images(w, info.images);
    write_list_if_any(w, "tables", info.tables, write_table);
    write_list_if_any(w, "spectra", info.spectra, write_spectra);
    write_list_if_any(w, "traces", info.traces, write_trace);
    w.field("plane_count", info.plane_count);
    w.nonempty_field("notes", info.notes);
    if (info.experiment) {
        w.key("experiment");
        write_experiment(w, *info.experiment);
    }
    if (info.acquisition) write_acquisition(w, info.acquisition);
    if (info.plate) {
        w.key("plate");
        write_plate(w, *info.plate);
    }
    w.optional_field("images_total", info.images_total); // a member of the output, not of plate
    if (info.assurance) write_assurance(w, info.assurance);
    w.end_object();
}

void write_format_descriptor(Writer& w, const core::FormatDescriptor& d) {
    w.begin_object();
    w.field("id", d.id);
    w.field("name", d.name);
    w.field("vendor", d.vendor);
    w.field("extensions", d.extensions);
    w.field("family", d.family);
    w.field("can_read", d.can_read);
    w.field("can_write", d.can_write);
    write_confidence_field(w, "confidence", d.confidence);
    w.field("known_gaps", d.known_gaps);
    w.end_object();
}

void write_provenance_map(Writer& w, const core::ProvenanceMap& map) {
    w.begin_object();
    for (const auto& [path, kind] : map)
        w.field(path, core::evidence_kind_name(kind));
    w.end_object();
}

} // namespace tarnwhistle::native::json

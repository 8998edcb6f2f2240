#include "core/info/info_json.hpp"

#include "core/info/values.hpp"
#include "core/pixel_type.hpp"

namespace tarnwhistle::core::info {
namespace {

using json::Array;
using json::Object;

JsonValue pair_value(const std::pair<double, double>& p) {
    return Array{json_number(p.first), json_number(p.second)};
}

JsonValue extra_value(const ExtraMap& extra) {
    Object o;
    o.reserve(extra.size());
    for (const auto& [key, value] : extra)
        o.push_back(key, value);
    return o;
}

template <class T> JsonValue text_list(const std::vector<T>& list) {
    Array a;
    a.reserve(list.size());
    for (const auto& x : list)
        a.emplace_back(x);
    return a;
}

template <class T, class F> JsonValue array_of(const std::vector<T>& list, F value_of) {
    Array a;
    a.reserve(list.size());
    for (const T& x : list)
        a.push_back(value_of(x));
    return a;
}

void put_text(Object& o, const char* key, const std::optional<std::string>& text) {
    if (text) o.push_back(key, *text);
}
void put_number(Object& o, const char* key, const std::optional<double>& value) {
    if (value) o.push_back(key, json_number(*value));
}
void put_extra(Object& o, const ExtraMap& extra) {
    if (!extra.empty()) o.push_back("extra", extra_value(extra));
}

JsonValue physical_size_value(const PhysicalSize& p) {
    Object o;
    put_number(o, "x", p.x);
    put_number(o, "y", p.y);
    put_number(o, "z", p.z);
    o.push_back("unit", p.unit);
    return o;
}

JsonValue channel_value(const ChannelInfo& c) {
    Object o;
    o.push_back("index", c.index);
    put_text(o, "name", c.name);
    put_text(o, "fluorophore", c.fluorophore);
    put_number(o, "excitation_nm", c.excitation_nm);
    put_number(o, "emission_nm", c.emission_nm);
    if (c.emission_range_nm) o.push_back("emission_range_nm", pair_value(*c.emission_range_nm));
    put_number(o, "emission_band_start_nm", c.emission_band_start_nm);
    put_number(o, "emission_band_end_nm", c.emission_band_end_nm);
    put_number(o, "emission_band_center_nm", c.emission_band_center_nm);
    put_text(o, "color", c.color);
    put_text(o, "acquisition_mode", c.acquisition_mode);
    put_number(o, "exposure_ms", c.exposure_ms);
    return o;
}

JsonValue objective_value(const ObjectiveInfo& obj) {
    Object o;
    put_text(o, "model", obj.model);
    put_number(o, "nominal_magnification", obj.nominal_magnification);
    put_number(o, "lens_na", obj.lens_na);
    put_text(o, "immersion", obj.immersion);
    return o;
}

JsonValue mosaic_value(const MosaicInfo& m) {
    Object o;
    o.push_back("tile_count", m.tile_count);
    if (m.tile_width) o.push_back("tile_width", *m.tile_width);
    if (m.tile_height) o.push_back("tile_height", *m.tile_height);
    o.push_back("stitched_on_read", m.stitched_on_read);
    return o;
}

JsonValue level_value(const ResolutionLevel& l) {
    Object o;
    o.push_back("level", l.level);
    o.push_back("size_x", l.size_x);
    o.push_back("size_y", l.size_y);
    o.push_back("downsample_x", json_number(l.downsample_x));
    o.push_back("downsample_y", json_number(l.downsample_y));
    if (l.tile_width) o.push_back("tile_width", *l.tile_width);
    if (l.tile_height) o.push_back("tile_height", *l.tile_height);
    if (l.size_z) o.push_back("size_z", *l.size_z);
    return o;
}

JsonValue image_value(const ImageInfo& im) {
    Object o;
    o.reserve(21);
    o.push_back("index", im.index);
    put_text(o, "name", im.name);
    o.push_back("size_x", im.size_x);
    o.push_back("size_y", im.size_y);
    o.push_back("size_z", im.size_z);
    o.push_back("size_c", im.size_c);
    o.push_back("size_t", im.size_t);
    o.push_back("dimension_order", im.dimension_order);
    o.push_back("pixel_type", pixel_type_name(im.pixel_type));
    o.push_back("samples_per_pixel", im.samples_per_pixel);
    o.push_back("physical_size", physical_size_value(im.physical_size));
    put_number(o, "time_increment_s", im.time_increment_s);
    o.push_back("channels", array_of(im.channels, channel_value));
    if (im.objective) o.push_back("objective", objective_value(*im.objective));
    instrument_json(o, im.instrument);
    put_text(o, "acquired_at", im.acquired_at);
    if (im.mosaic) o.push_back("mosaic", mosaic_value(*im.mosaic));
    o.push_back("pyramid_levels", im.pyramid_levels);
    if (!im.resolution_levels.empty())
        o.push_back("resolution_levels", array_of(im.resolution_levels, level_value));
    o.push_back("plane_count", im.plane_count);
    put_extra(o, im.extra);
    return o;
}

JsonValue column_value(const ColumnInfo& c) {
    Object o;
    o.push_back("index", c.index);
    o.push_back("name", c.name);
    put_text(o, "label", c.label);
    o.push_back("dtype", c.dtype);
    put_text(o, "unit", c.unit);
    if (c.range) o.push_back("range", pair_value(*c.range));
    put_extra(o, c.extra);
    return o;
}

JsonValue table_value(const TableInfo& t) {
    Object o;
    o.push_back("index", t.index);
    put_text(o, "name", t.name);
    o.push_back("row_count", t.row_count);
    o.push_back("columns", array_of(t.columns, column_value));
    put_extra(o, t.extra);
    return o;
}

JsonValue spectra_value(const SpectraInfo& s) {
    Object o;
    o.push_back("index", s.index);
    put_text(o, "name", s.name);
    o.push_back("scan_count", s.scan_count);
    o.push_back("ms_levels", text_list(s.ms_levels));
    if (s.rt_range_s) o.push_back("rt_range_s", pair_value(*s.rt_range_s));
    instrument_json(o, s.instrument);
    put_extra(o, s.extra);
    return o;
}

JsonValue signal_channel_value(const SignalChannelInfo& c) {
    Object o;
    o.push_back("index", c.index);
    o.push_back("name", c.name);
    put_text(o, "unit", c.unit);
    o.push_back("dtype", c.dtype);
    o.push_back("scale", json_number(c.scale));
    o.push_back("offset", json_number(c.offset));
    put_extra(o, c.extra);
    return o;
}

JsonValue trace_value(const TraceInfo& t) {
    Object o;
    o.push_back("index", t.index);
    put_text(o, "name", t.name);
    o.push_back("sample_rate_hz", json_number(t.sample_rate_hz));
    o.push_back("sample_count", t.sample_count);
    o.push_back("sweep_count", t.sweep_count);
    o.push_back("channels", array_of(t.channels, signal_channel_value));
    put_number(o, "start_s", t.start_s);
    put_extra(o, t.extra);
    return o;
}

} // namespace

void format_json(json::Object& out, const FormatDescriptor& f) {
    Object o;
    o.reserve(9);
    o.push_back("id", f.id);
    o.push_back("name", f.name);
    o.push_back("vendor", f.vendor);
    o.push_back("extensions", text_list(f.extensions));
    o.push_back("family", f.family);
    o.push_back("can_read", f.can_read);
    o.push_back("can_write", f.can_write);
    o.push_back("confidence", reader_confidence_name(f.confidence));
    o.push_back("known_gaps", text_list(f.known_gaps));
    out.push_back("format", std::move(o));
}

void images_json(json::Object& out, const std::vector<ImageInfo>& images) {
    out.push_back("images", array_of(images, image_value));
}

void tables_json(json::Object& out, const std::vector<TableInfo>& tables) {
    out.push_back("tables", array_of(tables, table_value));
}

void spectra_json(json::Object& out, const std::vector<SpectraInfo>& spectra) {
    out.push_back("spectra", array_of(spectra, spectra_value));
}

void traces_json(json::Object& out, const std::vector<TraceInfo>& traces) {
    out.push_back("traces", array_of(traces, trace_value));
}

void instrument_json(json::Object& out, const std::optional<InstrumentInfo>& instrument) {
    if (!instrument) return;
    Object o;
    put_text(o, "manufacturer", instrument->manufacturer);
    put_text(o, "model", instrument->model);
    put_text(o, "software", instrument->software);
    put_text(o, "software_version", instrument->software_version);
    put_text(o, "detector", instrument->detector);
    out.push_back("instrument", std::move(o));
}

JsonValue file_info_tree(const FileInfo& info) {
    Object o;
    o.reserve(10);
    o.push_back("path", info.path);
    o.push_back("size_bytes", info.size_bytes);
    format_json(o, info.format);
    put_text(o, "format_version", info.format_version);
    images_json(o, info.images);
    if (!info.tables.empty()) tables_json(o, info.tables);
    if (!info.spectra.empty()) spectra_json(o, info.spectra);
    if (!info.traces.empty()) traces_json(o, info.traces);
    o.push_back("plane_count", info.plane_count);
    if (!info.notes.empty()) o.push_back("notes", text_list(info.notes));
    return o;
}

} // namespace tarnwhistle::core::info

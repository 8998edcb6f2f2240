#include "lib/json/pixel_stats.hpp"

#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

namespace {

using core::stats::PixelStats;

void write_histogram(Writer& w, const core::stats::Histogram& h) {
    w.key("histogram");
    w.begin_object();
    w.field("scale", std::string_view(h.log ? "log" : "linear"));
    w.field("edges", h.edges);
    w.field("counts", h.counts);
    w.optional_field("nonpositive", h.nonpositive);
    w.end_object();
}

template <class Entry> void write_stats_and_components(Writer& w, const Entry& e) {
    write_pixel_stats(w, e.stats);
    if (!e.components.empty()) write_stats_components(w, e.components);
}

std::string_view mip_name(core::stats::MipAxis axis) {
    return axis == core::stats::MipAxis::Z ? "z" : "t";
}

} // namespace

void write_pixel_stats(Writer& w, const PixelStats& s) {
    w.key("stats");
    w.begin_object();
    w.field("count", s.count);
    if (s.non_finite != 0) w.field("non_finite", s.non_finite);
    w.optional_field("min", s.min);
    w.optional_field("max", s.max);
    w.optional_field("mean", s.mean);
    w.optional_field("std", s.std);
    if (s.percentiles) {
        const auto& p = *s.percentiles;
        w.key("percentiles");
        w.begin_object();
        w.field("p1", p.p1);
        w.field("p5", p.p5);
        w.field("p50", p.p50);
        w.field("p95", p.p95);
        w.field("p99", p.p99);
        w.end_object();
    }
    w.field("exact", s.exact);
    w.field("zero_fraction", s.zero_fraction);
    w.optional_field("saturated_fraction", s.saturated_fraction);
    w.optional_field("saturated_count", s.saturated_count);
    w.optional_field("saturation_level", s.saturation_level);
    w.optional_field("saturation_basis", s.saturation_basis);
    w.optional_field("saturation_source", s.saturation_source);
    if (s.histogram) write_histogram(w, *s.histogram);
    w.end_object();
}

void write_stats_components(Writer& w, std::span<const core::stats::ComponentStats> components) {
    w.key("components");
    w.begin_array();
    for (const auto& c : components) {
        w.begin_object();
        w.field("sample", c.sample);
        w.optional_field("name", c.name);
        write_pixel_stats(w, c.stats);
        w.end_object();
    }
    w.end_array();
}

std::string pixel_stats_text(const core::stats::PixelStatsReport& r) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.field("path", r.path);
    w.field("format", r.format);
    if (r.level != 0) w.field("level", r.level);
    if (r.region) write_region(w, r.region);
    w.field("select", r.select);
    w.field("bins", r.bins);
    write_list_if_any(w, "planes", r.planes, [](Writer& w, const core::stats::PlaneStats& p) {
        w.begin_object();
        w.field("image", p.request.image);
        if (p.request.level != 0) w.field("level", p.request.level);
        w.field("c", p.request.c);
        w.field("z", p.request.z);
        w.field("t", p.request.t);
        w.field("width", p.width);
        w.field("height", p.height);
        w.field("pixel_type", core::pixel_type_name(p.pixel_type));
        write_stats_and_components(w, p);
        w.end_object();
    });
    w.key("channels");
    w.begin_array();
    for (const auto& c : r.channels) {
        w.begin_object();
        w.field("image", c.image);
        w.field("c", c.c);
        w.optional_field("name", c.name);
        w.optional_field("image_name", c.image_name);
        w.field("planes", c.planes);
        write_stats_and_components(w, c);
        w.end_object();
    }
    w.end_array();
    w.key("images");
    w.begin_array();
    for (const auto& i : r.images) {
        w.begin_object();
        w.field("image", i.image);
        w.optional_field("name", i.name);
        w.field("pixel_type", core::pixel_type_name(i.pixel_type));
        w.field("planes", i.planes);
        write_stats_and_components(w, i);
        w.end_object();
    }
    w.end_array();
    if (r.mip) w.field("mip", mip_name(*r.mip));
    if (!r.images_skipped.empty()) w.field("images_skipped", r.images_skipped);
    w.end_object();
    return out;
}

std::string well_stats_text(const core::plate::WellStatsOutput& o) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.field("path", o.path);
    w.field("format", o.format);
    w.optional_field("plate", o.plate);
    if (o.level != 0) w.field("level", o.level);
    w.field("select", o.select);
    w.field("per_field", o.per_field);
    w.field("columns", o.columns);
    w.key("rows");
    w.begin_array();
    for (const auto& r : o.rows) {
        w.begin_object();
        w.optional_field("plate", r.plate);
        w.field("well", r.well);
        w.field("row", r.row);
        w.field("column", r.column);
        w.optional_field("image", r.image);
        w.optional_field("field", r.field);
        w.field("c", r.c);
        w.optional_field("channel", r.channel);
        w.field("fields", r.fields);
        w.field("planes", r.planes);
        w.field("planes_missing", r.planes_missing);
        w.field("count", r.count);
        w.optional_field("mean", r.mean);
        w.optional_field("std", r.std);
        w.optional_field("min", r.min);
        w.optional_field("max", r.max);
        w.optional_field("p1", r.p1);
        w.optional_field("median", r.median);
        w.optional_field("p99", r.p99);
        w.optional_field("zero_fraction", r.zero_fraction);
        w.optional_field("saturated_fraction", r.saturated_fraction);
        w.end_object();
    }
    w.end_array();
    if (!o.wells_without_data.empty()) w.field("wells_without_data", o.wells_without_data);
    if (!o.notes.empty()) w.field("notes", o.notes);
    w.end_object();
    return out;
}

} // namespace tarnwhistle::native::json

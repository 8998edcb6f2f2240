#include "lib/json/images.hpp"

namespace tarnwhistle::native::json {
namespace {

void write_physical_size(Writer& w, const core::PhysicalSize& p) {
    w.begin_object();
    w.optional_field("x", p.x);
    w.optional_field("y", p.y);
    w.optional_field("z", p.z);
    w.field("unit", p.unit);
    w.end_object();
}

void write_channel(Writer& w, const core::ChannelInfo& c) {
    w.begin_object();
    w.field("index", c.index);
    w.optional_field("name", c.name);
    w.optional_field("fluorophore", c.fluorophore);
    w.optional_field("excitation_nm", c.excitation_nm);
    w.optional_field("emission_nm", c.emission_nm);
    w.optional_field("emission_range_nm", c.emission_range_nm);
    w.optional_field("emission_band_start_nm", c.emission_band_start_nm);
    w.optional_field("emission_band_end_nm", c.emission_band_end_nm);
    w.optional_field("emission_band_center_nm", c.emission_band_center_nm);
    w.optional_field("color", c.color);
    w.optional_field("acquisition_mode", c.acquisition_mode);
    w.optional_field("exposure_ms", c.exposure_ms);
    w.end_object();
}

void write_objective(Writer& w, const core::ObjectiveInfo& o) {
    w.begin_object();
    w.optional_field("model", o.model);
    w.optional_field("nominal_magnification", o.nominal_magnification);
    w.optional_field("lens_na", o.lens_na);
    w.optional_field("immersion", o.immersion);
    w.end_object();
}

void write_mosaic(Writer& w, const core::MosaicInfo& m) {
    w.begin_object();
    w.field("tile_count", m.tile_count);
    w.optional_field("tile_width", m.tile_width);
    w.optional_field("tile_height", m.tile_height);
    w.field("stitched_on_read", m.stitched_on_read);
    w.end_object();
}

void write_resolution_level(Writer& w, const core::ResolutionLevel& r) {
    w.begin_object();
    w.field("level", r.level);
    w.field("size_x", r.size_x);
    w.field("size_y", r.size_y);
    w.field("downsample_x", r.downsample_x);
    w.field("downsample_y", r.downsample_y);
    w.optional_field("tile_width", r.tile_width);
    w.optional_field("tile_height", r.tile_height);
    w.optional_field("size_z", r.size_z);
    w.end_object();
}

} // namespace

void write_image(Writer& w, const core::ImageInfo& im) {
    w.begin_object();
    w.field("index", im.index);
    w.optional_field("name", im.name);
    w.field("size_x", im.size_x);
    w.field("size_y", im.size_y);
    w.field("size_z", im.size_z);
    w.field("size_c", im.size_c);
    w.field("size_t", im.size_t);
    w.field("dimension_order", im.dimension_order);
    write_pixel_type(w, im.pixel_type);
    w.field("samples_per_pixel", im.samples_per_pixel);
    w.key("physical_size");
    write_physical_size(w, im.physical_size);
    w.optional_field("time_increment_s", im.time_increment_s);
    w.key("channels");
    w.begin_array();
    for (const auto& c : im.channels)
        write_channel(w, c);
    w.end_array();
    if (im.objective) {
        w.key("objective");
        write_objective(w, *im.objective);
    }
    if (im.instrument) write_instrument(w, im.instrument);
    w.optional_field("acquired_at", im.acquired_at);
    if (im.mosaic) {
        w.key("mosaic");
        write_mosaic(w, *im.mosaic);
    }
    w.field("pyramid_levels", im.pyramid_levels);
    if (!im.resolution_levels.empty()) {
        w.key("resolution_levels");
        w.begin_array();
        for (const auto& r : im.resolution_levels)
            write_resolution_level(w, r);
        w.end_array();
    }
    w.field("plane_count", im.plane_count);
    write_extra_if_any(w, im.extra);
    w.end_object();
}

void write_images(Writer& w, const std::vector<core::ImageInfo>& images) {
    w.key("images");
    w.begin_array();
    for (const auto& im : images)
        write_image(w, im);
    w.end_array();
}

void write_pixel_type(Writer& w, core::PixelType type) {
    w.field("pixel_type", core::pixel_type_name(type));
}

void write_instrument(Writer& w, const std::optional<core::InstrumentInfo>& instrument) {
    w.key("instrument");
    if (!instrument) {
        w.null();
        return;
    }
    w.begin_object();
    w.optional_field("manufacturer", instrument->manufacturer);
    w.optional_field("model", instrument->model);
    w.optional_field("software", instrument->software);
    w.optional_field("software_version", instrument->software_version);
    w.optional_field("detector", instrument->detector);
    w.end_object();
}

} // namespace tarnwhistle::native::json

#include "lib/json/export_report.hpp"

namespace tarnwhistle::native::json {
namespace {

void write_resolution(Writer& w, const ExportResolution& r) {
    w.begin_object();
    w.field("image", r.image);
    w.field("source_level", r.source_level);
    if (r.region) write_region(w, r.region);
    w.field("pyramid", pyramid_mode_name(r.pyramid));
    w.key("sizes");
    w.begin_array();
    for (const auto& [width, height] : r.sizes) {
        w.begin_array();
        w.value(width);
        w.value(height);
        w.end_array();
    }
    w.end_array();
    w.field("factors", r.factors);
    w.end_object();
}

} // namespace

std::string_view export_codec_name(ExportCodec codec) {
    switch (codec) {
    case ExportCodec::None:
        return "none";
    case ExportCodec::Deflate:
        return "deflate";
    case ExportCodec::Lzw:
        return "lzw";
    }
    return "none";
}

std::string_view pyramid_mode_name(PyramidMode mode) {
    switch (mode) {
    case PyramidMode::Auto:
        return "auto";
    case PyramidMode::None:
        return "none";
    case PyramidMode::Source:
        return "source";
    case PyramidMode::Mean:
        return "mean";
    }
    return "auto";
}

void write_export_report(Writer& w, const ExportReport& r) {
    w.begin_object();
    w.field("input", r.input);
    w.field("output", r.output);
    w.field("format", r.format);
    w.field("images_written", r.images_written);
    w.field("planes_written", r.planes_written);
    w.field("bytes_written", r.bytes_written);
    w.field("verified", r.verified);
    w.field("codec", export_codec_name(r.codec));
    w.field("ome_xml_bytes", r.ome_xml_bytes);
    write_list_if_any(w, "resolutions", r.resolutions, write_resolution);
    w.optional_field("layout", r.layout);
    w.nonempty_field("images_skipped", r.images_skipped);
    w.end_object();
}

} // namespace tarnwhistle::native::json

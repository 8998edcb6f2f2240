#include "lib/ome_export.hpp"

#include "core/error.hpp"
#include "lib/json/export_report.hpp"
#include "ometiff/export.hpp"
#include "ometiff/omexml.hpp"

namespace tarnwhistle::native::ome_export {

namespace {

std::string export_report_text(const ometiff::ExportReport& r) {
    json::ExportReport out;
    out.input = r.input;
    out.output = r.output;
    out.format = r.format;
    out.images_written = r.images_written;
    out.planes_written = r.planes_written;
    out.bytes_written = r.bytes_written;
    out.verified = r.verified;
    out.codec = static_cast<json::ExportCodec>(r.codec);
    out.ome_xml_bytes = r.ome_xml_bytes;
    for (const auto& res : r.resolutions) {
        out.resolutions.push_back({res.image, res.source_level, res.region,
                                   static_cast<json::PyramidMode>(res.pyramid), res.sizes,
                                   res.factors});
    }
    out.images_skipped = r.images_skipped;
    std::string text;
    json::Writer w(text);
    json::write_export_report(w, out);
    return text;
}

} // namespace

core::Result<std::string> export_text(core::Dataset& dataset, const std::string& input,
                                      const std::string& output,
                                      const ometiff::ExportOptions& options) {
    const ometiff::ExportTarget target{input, output, output};
    return ometiff::export_ome_tiff(dataset, target, options).map(export_report_text);
}

core::Result<std::string> ome_xml_text(const core::FileInfo& info) {
    std::vector<ometiff::ExportedImage> images;
    images.reserve(info.images.size());
    for (const auto& image : info.images) {
        ometiff::ExportedImage e;
        e.image = &image;
        e.channels.reserve(image.size_c);
        for (std::uint32_t c = 0; c < image.size_c; ++c)
            e.channels.push_back(c);
        e.size_c = image.size_c;
        e.size_z = image.size_z;
        e.size_t = image.size_t;
        images.push_back(std::move(e));
    }
    auto doc =
        ometiff::omexml::write_ome_xml(info, images, "tarnwhistle 0.3.0", std::nullopt, false);
    if (!doc) return tl::unexpected(core::error::other_error(doc.error()));
    return std::move(*doc);
}

} // namespace tarnwhistle::native::ome_export

#include "lib/omezarr_export.hpp"

#include "lib/json/export_report.hpp"
#include "omezarr/export.hpp"

namespace tarnwhistle::native::omezarr_export {

core::Result<std::string> export_text(core::Dataset& dataset, const std::string& input,
                                      const std::string& output,
                                      const omezarr::ExportOptions& options) {
    return omezarr::lib::export_ome_zarr(dataset, input, output, options)
        .map([](const omezarr::lib::ExportReport& r) {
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
            out.layout = r.layout;
            out.images_skipped = r.images_skipped;
            std::string text;
            json::Writer w(text);
            json::write_export_report(w, out);
            return text;
        });
}

} // namespace tarnwhistle::native::omezarr_export

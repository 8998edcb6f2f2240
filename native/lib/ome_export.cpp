#include "lib/ome_export.hpp"

#include "core/error.hpp"
#include "lib/json/export_report.hpp"
#include "ometiff/export.hpp"
#include "ometiff/omexml.hpp"

namespace tarnwhistle::native::ome_export {

core::Result<std::string> export_text(core::Dataset& dataset, const std::string& input,
                                      const std::string& output,
                                      const ometiff::ExportOptions& options) {
    const ometiff::ExportTarget target{input, output, output};
    return ometiff::export_ome_tiff(dataset, target, options).map(json::export_report_text<ometiff::ExportReport>);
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

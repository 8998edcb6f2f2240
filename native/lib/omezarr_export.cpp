#include "lib/omezarr_export.hpp"

#include "lib/json/export_report.hpp"
#include "omezarr/export.hpp"

namespace tarnwhistle::native::omezarr_export {

core::Result<std::string> export_text(core::Dataset& dataset, const std::string& input,
                                      const std::string& output,
                                      const omezarr::ExportOptions& options) {
    return omezarr::lib::export_ome_zarr(dataset, input, output, options)
        .map([](const omezarr::lib::ExportReport& r) { return json::export_report_text(r); });
}

} // namespace tarnwhistle::native::omezarr_export

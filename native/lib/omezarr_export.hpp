#pragma once
// What the module's export_ome_zarr call does once its arguments are converted (Python-free, so
// C++ tests reach it too).

#include <string>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "omezarr/export_options.hpp"

namespace tarnwhistle::native::omezarr_export {

// Runs the OME-Zarr export of the data set into `output` and answers its report as JSON text.
[[nodiscard]] core::Result<std::string> export_text(core::Dataset& dataset,
                                                    const std::string& input,
                                                    const std::string& output,
                                                    const omezarr::ExportOptions& options);

} // namespace tarnwhistle::native::omezarr_export

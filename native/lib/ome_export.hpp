#pragma once
// What the module's export_ome_tiff and ome_xml calls do once their arguments are converted
// (Python-free, so C++ tests reach it too).

#include <string>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "ometiff/export_options.hpp"

namespace tarnwhistle::native::ome_export {

// Runs the OME-TIFF export of the data set into `output` (the path as the caller wrote it) and
// answers its report as JSON text.
[[nodiscard]] core::Result<std::string> export_text(core::Dataset& dataset,
                                                    const std::string& input,
                                                    const std::string& output,
                                                    const ometiff::ExportOptions& options);

// The OME-XML document of every image of the summary, pixels described as metadata only; a
// writer failure is an other-kind error with the writer's text.
[[nodiscard]] core::Result<std::string> ome_xml_text(const core::FileInfo& info);

} // namespace tarnwhistle::native::ome_export

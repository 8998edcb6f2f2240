#pragma once
// What the module's export_rdml_json does once its arguments are converted (Python-free, so C++
// tests reach it too): load the qPCR file, choose the output, export, answer the report as JSON.

#include <optional>
#include <string>

#include "core/registry.hpp"
#include "core/result.hpp"
#include "qpcr/rdml_write.hpp"

namespace tarnwhistle::native::rdml_export {

[[nodiscard]] core::Result<qpcr::rdml_write::RdmlExportReport>
export_path(const core::FormatRegistry& registry, const std::string& path,
            const std::optional<std::string>& output, bool overwrite);

// The report as one JSON object, keys in the report's order.
std::string report_json(const qpcr::rdml_write::RdmlExportReport& report);

} // namespace tarnwhistle::native::rdml_export

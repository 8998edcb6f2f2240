#pragma once
// The tiled OME-TIFF export: square tiles, each plane's reduced levels as SubIFDs, every written
// block read back through our own TIFF reader before the file replaces the output.

#include <vector>

#include "core/dataset.hpp"
#include "core/output/placement.hpp"
#include "ometiff/export.hpp"

namespace tarnwhistle::ometiff {

[[nodiscard]] core::Result<ExportReport>
export_tiled(core::Dataset& dataset, const core::FileInfo& info,
             const std::vector<ExportedImage>& records, const ExportTarget& target,
             const core::output::OutputRules& rules, const ExportOptions& options);

} // namespace tarnwhistle::ometiff

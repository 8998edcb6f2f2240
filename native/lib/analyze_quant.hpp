#pragma once
// The chromatogram and peaks kinds of the analyze entry: options read into their queries and the
// quantitation run on one opened data set.

#include <variant>

#include "core/dataset.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "quant/analyze.hpp"
#include "quant/chromatogram.hpp"
#include "quant/extract.hpp"

namespace tarnwhistle::native::analyze {

using DatasetOpener = std::function<core::Result<core::DatasetPtr>()>;

[[nodiscard]] core::Result<quant::extract::ChromatogramSet>
run_chromatogram_kind(const core::json::Value& options, const core::Dataset& dataset,
                      const core::FileInfo& info, const DatasetOpener& opener);

[[nodiscard]] core::Result<quant::analyze::PeakReport>
run_peaks_kind(const core::json::Value& options, const core::Dataset& dataset,
               const core::FileInfo& info, const DatasetOpener& opener);

} // namespace tarnwhistle::native::analyze

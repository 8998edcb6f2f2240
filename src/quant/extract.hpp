#pragma once
// Chromatogram extraction: every spectrum-derived chromatogram of a plan in one pass over a run's
// spectra (spread over the work pool when the caller can open the input again), and the targets
// that stored traces and tables answer.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "quant/api.hpp"
#include "quant/chromatogram.hpp"
#include "quant/plan.hpp"

namespace tarnwhistle::quant::extract {

struct ExtractionContext {
    // Opens a further, independent data set on the same input; lets the pass run in chunks.
    std::function<core::Result<core::DatasetPtr>()> opener{};
    // Called with (spectra processed, scan count) as the pass advances.
    std::function<void(std::uint64_t, std::uint64_t)> progress{};
    // With an opener: this many chunks whatever the number of spectra (tests and benchmarks).
    std::optional<std::uint64_t> chunks{};
};

// The chromatograms of a plan, each summarised and with its notes.
[[nodiscard]] core::Result<ChromatogramSet> run_plan(const core::Dataset& dataset,
                                                     const core::FileInfo& info,
                                                     const ExtractionPlan& plan,
                                                     const ExtractionContext& context);

// The answer of the chromatogram analysis: the plan of the query run, each chromatogram thinned
// to max_points (500 by default, at most 20000, at least 1).
[[nodiscard]] core::Result<ChromatogramSet>
extract_chromatograms(const core::Dataset& dataset, const core::FileInfo& info,
                      const api::ChromatogramQuery& query, const ExtractionContext& context);

// Whether opening the input again costs little beside reading its spectra: not for inputs that
// are decompressed or scanned whole at every open.
bool reopen_is_cheap(const core::FileInfo& info);

} // namespace tarnwhistle::quant::extract

#pragma once
// Chromatograms a file already stores: one sweep and channel of a trace, two columns of a table,
// the stored SRM traces of a transition, and the transitions a file offers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "quant/chromatogram.hpp"
#include "quant/plan.hpp"

namespace tarnwhistle::quant::extract {

// A number stored in an extra map under `key` (any JSON number form).
std::optional<double> extra_number(const core::ExtraMap& extra, std::string_view key);

// One sweep (the plan's) and channel of a trace, over its time axis in minutes, kept inside the
// plan's retention-time range.
[[nodiscard]] core::Result<Chromatogram>
trace_chromatogram(const core::Dataset& dataset, const core::FileInfo& info, std::uint32_t trace,
                   std::optional<std::uint32_t> channel, const ExtractionPlan& plan);

// Two columns of a table as times (minutes) and values, inside the plan's range.
[[nodiscard]] core::Result<Chromatogram>
table_chromatogram(const core::Dataset& dataset, std::uint32_t table, std::uint64_t row_count,
                   std::size_t time_column, std::size_t value_column, const ExtractionPlan& plan);

struct SrmTrace {
    std::uint32_t trace = 0; // the trace index
    double precursor_mz = 0;
    double product_mz = 0;
};

// The traces, in order, whose stored precursor and product lie within the tolerance of q1 and q3.
std::vector<SrmTrace> matching_srm_traces(const std::vector<core::TraceInfo>& traces, double q1,
                                          double q3, double tolerance);

// At most `count` transitions the file stores, as "{q1}>{q3}": from traces, then table columns.
std::vector<std::string> stored_transition_examples(std::size_t count,
                                                    const std::vector<core::TraceInfo>& traces,
                                                    const std::vector<core::TableInfo>& tables);

} // namespace tarnwhistle::quant::extract

#pragma once
// The analyze entry behind analyze_json: the analysis kinds, the options text, and the run of one
// analysis on a path (the kinds that open their file themselves) or on an opened data set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assay/report.hpp"
#include "core/dataset.hpp"
#include "core/json/parse.hpp"
#include "core/json/value.hpp"
#include "core/registry.hpp"
#include "core/result.hpp"
#include "fcs/gating_report.hpp"

namespace tarnwhistle::native::analyze {

enum class AnalysisKind : std::uint8_t {
    Peaks,
    Chromatogram,
    NmrPeaks,
    EphysFeatures,
    Spikes,
    Qpcr,
    Assay,
    Gate,
};

std::string_view kind_name(AnalysisKind kind);

// The kind an exact name spells; otherwise the usage error "unknown analysis kind {kind}: one of
// …" with the given text quoted.
[[nodiscard]] core::Result<AnalysisKind> parse_kind(std::string_view text);

// The options text as one JSON value (whitespace around it allowed).
[[nodiscard]] core::json::ParseResult<core::json::Value> parse_options(std::string_view text);

// The result of one analysis: one record per kind (the assay and the gate report are built so far).
using AnalysisOutput = std::variant<assay::AssayReport, fcs::analysis::GateReport>;

struct AnalysisResult {
    AnalysisOutput output;
    std::optional<std::vector<std::uint8_t>> plot; // PNG bytes of an assay curve
};

// The analysis of a file named by path.
[[nodiscard]] core::Result<AnalysisResult> analyze_file(const core::FormatRegistry& registry,
                                                        const std::string& path, AnalysisKind kind,
                                                        const core::json::Value& options);

// The analysis of an opened data set; kinds that open their file themselves are refused.
[[nodiscard]] core::Result<AnalysisOutput> analyze_dataset(AnalysisKind kind,
                                                           const core::json::Value& options,
                                                           const core::Dataset& dataset,
                                                           const core::FileInfo& info);

// The assay options after the entry's own keys are taken out: the entries of `plate_options`
// lifted to the top level, and the `plot` flag.
struct AssayOptions {
    core::json::Object options;
    bool plot = false;
};
[[nodiscard]] core::Result<AssayOptions> split_assay_options(const core::json::Object& options);

} // namespace tarnwhistle::native::analyze

#pragma once
// The peak analysis: chromatograms extracted and their peaks detected and measured, an expected
// retention time picked, manual ranges integrated, traces with a non-time axis analysed as
// spectra, and targeted compounds reported one row each.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "quant/api.hpp"
#include "quant/bands.hpp"
#include "quant/chromatogram.hpp"
#include "quant/extract.hpp"
#include "quant/peak.hpp"
#include "quant/plan.hpp"

namespace tarnwhistle::quant::analyze {

enum class PickRule : std::uint8_t { Largest, Nearest };

struct PickedPeak {
    double expected_rt_min = 0;
    double rt_window_min = 0;
    std::string rule{};
    std::optional<peaks::Peak> peak{};
};

struct ChromatogramAnalysis {
    std::string label{};
    std::string kind{};
    std::string source{};
    std::optional<double> mz{};
    std::optional<std::pair<double, double>> mz_window{};
    std::optional<double> precursor_mz{};
    std::optional<double> product_mz{};
    std::optional<std::string> intensity_unit{};
    std::string area_unit{};
    std::uint64_t points = 0;
    peaks::DetectionMethod method{};
    std::uint32_t peak_count = 0;
    double total_area = -0.0;
    std::optional<std::uint32_t> main_peak{};
    std::optional<double> main_peak_area_percent{};
    std::vector<peaks::Peak> peaks{};
    std::optional<PickedPeak> picked{};
    std::vector<peaks::Peak> manual{};
    std::vector<std::string> notes{};
    std::optional<std::string> polarity{}; // of the chromatogram; tells analyses apart, not written
};

struct CompoundResult {
    std::string path{};
    std::string compound{};
    std::string chromatogram{};
    std::optional<double> expected_rt_min{};
    std::optional<double> rt_window_min{};
    bool found = false;
    std::optional<double> rt_min{};
    std::optional<double> rt_shift_min{};
    std::optional<double> area{};
    std::optional<double> height{};
    std::optional<double> snr{};
    std::optional<double> width_half_min{};
    std::optional<double> tailing_factor{};
    std::optional<double> start_min{};
    std::optional<double> end_min{};
    std::optional<std::string> baseline_code{};
    std::optional<double> area_percent{};
    std::optional<std::string> area_unit{};
    std::optional<std::string> note{};
};

struct PeakReport {
    std::string path{};
    std::string format{};
    std::vector<ChromatogramAnalysis> chromatograms{};
    std::vector<CompoundResult> compounds{};
    std::vector<bands::SpectrumAnalysis> spectra{};
    std::vector<std::string> outputs{};
    std::vector<std::string> notes{};
};

struct PeakAnalysisSettings {
    extract::ExtractionPlan plan{};
    peaks::PeakDetectionOptions detection{};
    std::optional<std::pair<double, double>> expected_rt{}; // (rt, window)
    std::optional<double> window{};
    std::vector<std::pair<double, double>> integrate{};
    std::vector<targets::Compound> compounds{};
    std::vector<std::pair<double, double>> x_range{};
    PickRule pick = PickRule::Largest;
    peaks::RegionBaseline region_baseline = peaks::RegionBaseline::Linear;
};

// The answer of the peaks analysis.
[[nodiscard]] core::Result<PeakReport> analyze_peaks(const core::Dataset& dataset,
                                                     const core::FileInfo& info,
                                                     const api::PeaksQuery& query,
                                                     const extract::ExtractionContext& context);

// The settings of a query: the resolved plan, the baseline and pick spellings read.
[[nodiscard]] core::Result<PeakAnalysisSettings> peak_settings(const api::PeaksQuery& query);

[[nodiscard]] core::Result<PeakReport> run_peak_analysis(const core::Dataset& dataset,
                                                         const core::FileInfo& info,
                                                         const PeakAnalysisSettings& settings,
                                                         const extract::ExtractionContext& context);

[[nodiscard]] core::Result<ChromatogramAnalysis>
analyze_chromatogram(const extract::Chromatogram& c, const PeakAnalysisSettings& settings);

// The peak of the window around rt by the rule, or none.
std::optional<peaks::Peak> pick_peak(const std::vector<peaks::Peak>& peaks, double rt,
                                     double window, PickRule rule);

// One row per compound, each found in its own chromatogram: the report's chromatograms
// and compound rows.
struct CompoundTargets {
    std::vector<ChromatogramAnalysis> chromatograms;
    std::vector<CompoundResult> compounds;
};
[[nodiscard]] core::Result<CompoundTargets>
run_compound_targets(const core::Dataset& dataset, const core::FileInfo& info,
                     const PeakAnalysisSettings& settings,
                     const extract::ExtractionContext& context);

} // namespace tarnwhistle::quant::analyze

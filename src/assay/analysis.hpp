#pragma once
// The analyses of a plate assay on the finished well table: the endpoint driver (per-well values,
// outliers, blank, replicate groups, quality, then the standard curve or the dose-response fits)
// and the time-course run (kinetics and growth), with the helpers they share.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assay/data.hpp"
#include "assay/fit.hpp"
#include "assay/model.hpp"
#include "assay/report.hpp"
#include "assay/request.hpp"
#include "core/result.hpp"

namespace tarnwhistle::assay::assay {

// The analysis step of the assay entry: endpoint or time-course run by the request's analysis.
core::Result<void> run(data::AnalysisInput& input);

core::Result<void> run_analysis(data::AnalysisInput& input);
core::Result<void> run_time_course_analysis(data::AnalysisInput& input);

// The blank method ("mean" or "median") and the blank wells, none when nothing is subtracted, or
// the usage error of a requested subtraction without blanks.
struct BlankChoice {
    std::string method;
    std::vector<const AssayWell*> wells;
};
core::Result<std::optional<BlankChoice>> blank_method(const std::vector<AssayWell>& wells,
                                                      request::BlankMode mode);

// Shortest round-trip decimal, without an exponent; six-digit scientific form when that text has
// 13 or more characters.
std::string format_number(double v);

std::vector<const AssayWell*> wells_with_role(const std::vector<AssayWell>& wells, Role role);

// The summary row of a replicate group, named after its first well.
GroupSummary group_summary_of(const AssayWell& first);
std::optional<ControlStats> control_stats(std::span<const AssayWell* const> wells);
std::optional<double> role_mean(const std::vector<AssayWell>& wells, Role role);

// The quality record from the table (raw values) and the replicate groups.
QualityReport quality_report(const std::vector<AssayWell>& wells,
                             const std::vector<GroupSummary>& groups);

// A fit as the answer shows it.
FitReport fit_report(const fit::CurveFit& fit, fit::Weighting weighting,
                     std::vector<FitPoint> points, std::uint64_t n_levels, double confidence);

// The fit of labelled points; a weighting that cannot weigh some points names them and why.
tl::expected<fit::CurveFit, std::string>
fit_labelled(fit::Model model, std::span<const std::string> labels, std::span<const double> x,
             std::span<const double> y, fit::Weighting weighting);

// The curve analysis: fit of the standards, back-calculation, limits and the curve section.
core::Result<void> standard_curve(std::vector<AssayWell>& wells, std::vector<GroupSummary>& groups,
                                  std::vector<WellResult>& results,
                                  const request::AssayRequest& request,
                                  std::vector<std::string>& notes, AssayReport& report);

// Percent effect of every well with a value; the control means (N, P) it used.
core::Result<std::pair<double, double>> normalize_wells(const std::vector<AssayWell>& wells,
                                                        std::vector<WellResult>& results,
                                                        request::Analysis analysis,
                                                        std::vector<std::string>& notes);

// One logistic fit per compound.
core::Result<void> dose_response(const std::vector<AssayWell>& wells,
                                 const std::vector<WellResult>& results,
                                 const request::AssayRequest& request,
                                 std::optional<std::pair<double, double>> controls,
                                 AssayReport& report);

} // namespace tarnwhistle::assay::assay

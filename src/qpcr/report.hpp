#pragma once
// The qPCR report: one record per run × well × target with the vendor's results, optionally our
// own Cq compared with the vendor's, counts by call, per-target summaries, ΔΔCq relative
// quantities, standard curves and the notes that say how things were counted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::report {

// How our Cq is computed (none of the methods reads the vendor's Cq or call).
enum class CqMethod : std::uint8_t { Threshold, StoredThreshold, SecondDerivative };

// "threshold", "stored-threshold", "second-derivative".
std::string_view cq_method_name(CqMethod method);
std::optional<CqMethod> cq_method_from_name(std::string_view name);

struct QpcrReportRequest {
    std::optional<double> threshold{};
    std::optional<std::uint64_t> max_records{}; // absent: every record
    std::optional<double> undetermined_cq{};
    std::vector<std::string> reference_targets{};
    std::optional<std::string> well{};
    std::optional<std::string> target{};
    std::optional<std::string> sample{};
    std::optional<std::string> run{};
    std::optional<std::string> control_sample{};
    std::optional<std::uint32_t> baseline_start{}; // given together with baseline_end
    std::optional<std::uint32_t> baseline_end{};
    bool compute_cq = false;
    bool ddcq = false;
    bool standard_curve = false;
    std::optional<CqMethod> cq_method{};
};

struct QpcrRecord {
    std::string run{};
    std::string well{};
    std::uint32_t row = 0; // 1-based
    std::uint32_t col = 0; // 1-based
    std::optional<std::string> sample{};
    std::optional<std::string> target{};
    std::optional<std::string> dye{};
    std::optional<std::string> task{};
    std::optional<double> quantity{};
    std::optional<double> cq{};
    bool cq_undetermined = false;
    std::string cq_status{};
    std::optional<double> cq_stored{};
    std::optional<double> cq_mean{};
    std::optional<double> cq_sd{};
    std::vector<double> tm{};
    std::optional<double> threshold{};
    std::optional<bool> auto_threshold{};
    std::optional<std::uint32_t> baseline_start{};
    std::optional<std::uint32_t> baseline_end{};
    std::optional<std::string> amp_status{};
    std::optional<double> cq_confidence{};
    std::optional<double> calculated_quantity{};
    std::optional<double> efficiency{};
    std::optional<std::string> excluded{};
    std::vector<std::string> flags{};
    std::optional<double> vendor_delta_cq{};
    std::optional<double> vendor_rq{};
    std::optional<double> computed_cq{};
    std::optional<double> computed_threshold{};
    std::optional<std::string> computed_cq_status{};
    std::uint32_t cycles = 0;
};

struct QpcrCqCounts {
    std::uint64_t records = 0;
    std::uint64_t determined = 0;
    std::uint64_t undetermined = 0;
    std::uint64_t no_result = 0;
    std::uint64_t excluded = 0;
};

struct QpcrTargetSummary {
    std::string target{};
    QpcrCqCounts counts{};
    std::uint64_t averaged = 0;
    std::optional<double> cq_mean{};
    std::optional<double> cq_sd{};
    std::optional<double> cq_min{};
    std::optional<double> cq_max{};
};

struct CqComparison {
    CqMethod cq_method = CqMethod::Threshold;
    std::string method{};
    std::uint64_t curves = 0;
    std::uint64_t both_cq = 0;
    std::uint64_t both_undetermined = 0;
    std::uint64_t only_vendor = 0;
    std::uint64_t only_ours = 0;
    std::uint64_t vendor_threshold_used = 0;
    std::optional<double> mean_difference{};
    std::optional<double> mean_abs_difference{};
    std::optional<double> median_abs_difference{};
    std::optional<double> max_abs_difference{};
    std::optional<double> within_0_1{};
    std::optional<double> within_0_5{};
    std::optional<double> pearson_r{};
};

struct RelativeQuantity {
    std::string sample{};
    std::string target{};
    std::uint32_t replicates = 0;
    std::uint32_t undetermined = 0;
    double cq_mean = 0;
    std::optional<double> cq_sd{};
    double reference_cq_mean = 0;
    double delta_cq = 0;
    std::optional<double> delta_cq_sd{};
    std::optional<double> delta_delta_cq{};
    std::optional<double> rq{};
    std::optional<double> rq_min{};
    std::optional<double> rq_max{};
    std::optional<double> efficiency_corrected_rq{};
    std::optional<double> vendor_delta_cq{};
    std::optional<double> vendor_rq{};
};

struct StandardCurve {
    std::string target{};
    std::uint32_t points = 0;
    std::uint32_t levels = 0;
    double slope = 0;
    double intercept = 0;
    double r2 = 0;
    double efficiency_percent = 0;
    std::optional<double> vendor_slope{};
    std::optional<double> vendor_efficiency_percent{};
    std::optional<double> vendor_r2{};
};

struct QpcrReport {
    std::string path{};
    std::string format{};
    std::string dialect{};
    std::optional<std::string> experiment{};
    std::optional<std::string> instrument{};
    std::optional<double> acquisition_temperature_c{};
    std::optional<std::uint32_t> cycles{};
    std::vector<std::string> reference_targets{};
    std::optional<std::string> control_sample{};
    std::uint64_t record_count = 0;
    bool truncated = false;
    std::vector<QpcrRecord> records{};
    QpcrCqCounts cq_counts{};
    std::vector<QpcrTargetSummary> targets{};
    std::optional<double> undetermined_cq{};
    std::optional<CqComparison> cq_comparison{};
    std::vector<RelativeQuantity> relative_quantities{};
    std::vector<StandardCurve> standard_curves{};
    std::vector<std::string> notes{};
};

// True when both names, trimmed of white space, are equal with ASCII letters folded.
bool names_match(std::string_view a, std::string_view b);

// The report of a loaded document; usage errors for contradictory method options, filters that
// match nothing, and relative quantification without a reference or a usable control.
[[nodiscard]] core::Result<QpcrReport> build_report(std::string_view path, std::string_view format,
                                                    const QpcrDocument& document,
                                                    const QpcrReportRequest& request);

// A record of the vendor's values (no computed outcome); `data` null for a reaction without any.
QpcrRecord new_record(const Run& run, const Reaction& reaction, const ReactionData* data);

// ΔCq, ΔΔCq and relative quantities per sample × target; appends its notes.
[[nodiscard]] core::Result<std::vector<RelativeQuantity>>
relative_quantities(const QpcrDocument& document, const std::vector<std::string>& reference_targets,
                    const std::optional<std::string>& control_sample,
                    std::optional<double> undetermined_cq, std::vector<std::string>& notes);

// The dialect's default method and the request's threshold and window decide; a second-derivative
// request with a threshold or window is refused.
struct CqInputs {
    const Run* run = nullptr;
    const Reaction* reaction = nullptr;
    const ReactionData* data = nullptr;
};

// Computes our Cq for the records (parallel to `inputs`), fills their outcome fields, and returns
// the comparison with the vendor's calls; notes are appended.
CqComparison compute_cq(const QpcrDocument& document, const QpcrReportRequest& request,
                        CqMethod method, const std::vector<CqInputs>& inputs,
                        std::vector<QpcrRecord>& records, std::vector<std::string>& notes);

// The method a request runs with on this document.
CqMethod choose_method(const QpcrDocument& document, const QpcrReportRequest& request);

} // namespace tarnwhistle::qpcr::report

#pragma once
// The answer of a plate assay. The input stages fill its head (what was read, the layout, the
// outlier settings, notes and warnings); the analyses fill the sections after it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwhistle::assay {

// The read the analysis used.
struct ReadSummary {
    std::uint32_t number = 1;
    std::string label;
    std::optional<std::string> mode;
    std::optional<std::string> unit;
    bool calculated = false;
    bool kinetic = false;
    std::optional<std::uint64_t> time_points; // only for a kinetic read
    std::optional<double> wavelength_nm;      // only when a wavelength was chosen
    std::uint64_t wells_measured = 0;
};

struct LayoutSummary {
    std::vector<std::string> sources;
    std::uint64_t wells_assigned = 0;
    std::map<std::string, std::uint64_t> roles; // role name → wells, in byte order
    std::optional<std::string> concentration_unit;
};

struct OutlierSummary {
    std::string rule;
    std::optional<double> threshold;
    std::vector<std::string> flagged;
    bool excluded = false;
};

// The blank value subtracted from the wells (one for the plate, or one per time point).
struct BlankSummary {
    std::string method; // "mean" or "median"
    std::vector<std::string> wells;
    std::uint64_t n = 0;
    double value = 0;
    std::optional<double> sd;
    bool per_time_point = false;
};

// One well of the answer.
struct WellResult {
    std::string well;
    std::uint32_t row = 1; // 1-based
    std::uint32_t col = 1;
    std::string role;
    std::string group;
    std::optional<std::string> sample;
    std::optional<std::string> compound;
    std::optional<double> concentration;
    std::optional<double> dilution;
    std::optional<double> raw;
    std::optional<double> value;
    bool outlier = false;
    bool excluded = false;
    std::optional<double> back_calculated;
    std::optional<double> final_concentration;
    std::optional<std::string> flag;
    std::optional<bool> quantifiable;
    std::optional<double> recovery_percent;
    std::optional<double> percent_effect;
    std::map<std::string, std::string> extra;
};

// One replicate group of the answer.
struct GroupSummary {
    std::string group;
    std::string role;
    std::optional<std::string> sample;
    std::optional<std::string> compound;
    std::optional<double> concentration;
    std::optional<double> dilution;
    std::vector<std::string> wells;
    std::string metric = "value";
    std::uint64_t n = 0;
    std::uint64_t n_used = 0;
    std::optional<double> mean;
    std::optional<double> sd;
    std::optional<double> cv_percent;
    std::vector<std::string> outliers;
    std::optional<double> back_calculated_mean;
    std::optional<double> back_calculated_sd;
    std::optional<double> back_calculated_cv_percent;
    std::optional<double> back_calculated_of_mean;
    std::optional<double> final_concentration;
    std::optional<std::string> flag;
    std::optional<double> recovery_percent;
};

struct FitParameter {
    std::string name;
    double value = 0;
    std::optional<double> se;
    std::optional<double> ci_low;
    std::optional<double> ci_high;
};

struct FitPoint {
    std::string label;
    double x = 0;
    double y = 0;
    double fitted = 0;
    double residual = 0;
};

// A fitted curve as the answer shows it.
struct FitReport {
    std::string model;
    std::string formula;
    std::string weighting;
    std::vector<FitParameter> parameters;
    std::uint64_t n_points = 0;
    std::uint64_t n_levels = 0;
    std::uint64_t df = 0;
    double r_squared = 0;
    std::optional<double> residual_se;
    double sse = 0;
    bool converged = true;
    std::uint64_t iterations = 0;
    double confidence = 0.95;
    std::string direction;
    std::vector<FitPoint> points;
};

struct StandardCurveResult {
    FitReport fit;
    std::string fit_on;
    double range_low = 0;
    double range_high = 0;
    std::optional<double> lloq;
    std::optional<double> uloq;
    std::string loq_rule;
    std::optional<std::string> concentration_unit;
};

// The dose-response fit of one compound.
struct CompoundResult {
    std::string compound;
    std::string kind = "EC50";
    std::optional<double> ec50;
    std::optional<double> ec50_se;
    std::optional<double> ec50_ci_low;
    std::optional<double> ec50_ci_high;
    std::optional<double> log10_ec50;
    std::optional<double> absolute_ec50;
    std::optional<double> hill_slope;
    std::optional<double> top;
    std::optional<double> bottom;
    std::optional<double> response_at_zero;
    std::optional<double> response_at_infinity;
    std::uint64_t n_concentrations = 0;
    double min_concentration = 0;
    double max_concentration = 0;
    bool extrapolated = false;
    std::optional<FitReport> fit;
    std::optional<std::string> error;
};

// Statistics of one kind of control well, on raw values.
struct ControlStats {
    std::vector<std::string> wells;
    std::uint64_t n = 0;
    double mean = 0;
    std::optional<double> sd;
    std::optional<double> cv_percent;
    double min = 0;
    double max = 0;
};

struct QualityReport {
    std::optional<ControlStats> positive;
    std::optional<ControlStats> negative;
    std::optional<ControlStats> blank;
    std::optional<ControlStats> samples;
    std::optional<double> z_prime;
    std::optional<double> z_factor;
    std::optional<double> signal_to_background;
    std::optional<double> signal_to_noise;
    std::optional<double> ssmd;
    std::optional<double> median_replicate_cv_percent;
    std::optional<std::string> assessment;
};

// The kinetics of one well's time course.
struct KineticsRow {
    std::string well;
    std::string role;
    std::optional<std::string> sample;
    std::uint64_t n_points = 0;
    std::uint64_t window = 0;
    double max_slope_per_min = 0;
    double max_slope_per_s = 0;
    double max_slope_r_squared = 0;
    double time_at_max_slope_s = 0;
    double window_start_s = 0;
    double window_end_s = 0;
    std::optional<double> lag_time_s;
    double mean_slope_per_min = 0;
    double mean_slope_r_squared = 0;
    double max_value = 0;
    double time_to_max_s = 0;
    double min_value = 0;
    double initial_value = 0;
    double final_value = 0;
    double auc = 0;
};

// The growth curve of one well.
struct GrowthRow {
    std::string well;
    std::string role;
    std::optional<std::string> sample;
    std::uint64_t n_points = 0;
    std::optional<double> background;
    std::uint64_t window = 0;
    double threshold = 0;
    std::optional<double> growth_rate_per_h;
    std::optional<double> doubling_time_h;
    std::optional<double> doubling_time_min;
    std::optional<double> exp_phase_start_s;
    std::optional<double> exp_phase_end_s;
    std::optional<double> exp_r_squared;
    std::optional<double> lag_time_s;
    double max_value = 0;
    double time_to_max_s = 0;
    double auc_h = 0;
    std::optional<double> logistic_k;
    std::optional<double> logistic_n0;
    std::optional<double> logistic_r_per_h;
    std::optional<double> logistic_doubling_time_h;
    std::optional<double> logistic_t_mid_s;
    std::optional<double> logistic_sigma;
};

struct AssayReport {
    std::string path;
    std::string format;
    std::string analysis;
    std::uint32_t table = 0;
    std::optional<std::string> plate;
    ReadSummary read;
    std::optional<std::string> reduce;
    LayoutSummary layout;
    std::optional<BlankSummary> blank;
    OutlierSummary outliers;
    std::vector<WellResult> wells;
    std::vector<GroupSummary> samples;
    std::optional<StandardCurveResult> curve;
    std::vector<CompoundResult> compounds;
    std::vector<KineticsRow> kinetics;
    std::vector<GrowthRow> growth;
    std::optional<QualityReport> quality;
    std::vector<std::string> written;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
};

} // namespace tarnwhistle::assay

#include "lib/json/assay_sections.hpp"

namespace tarnwhistle::native::json {

using core::json::Writer;

void write_fit(Writer& w, const assay::FitReport& f) {
    w.begin_object();
    w.field("model", f.model);
    w.field("formula", f.formula);
    w.field("weighting", f.weighting);
    w.key("parameters");
    w.begin_array();
    for (const assay::FitParameter& p : f.parameters) {
        w.begin_object();
        w.field("name", p.name);
        w.field("value", p.value);
        w.optional_field("se", p.se);
        w.optional_field("ci_low", p.ci_low);
        w.optional_field("ci_high", p.ci_high);
        w.end_object();
    }
    w.end_array();
    w.field("n_points", f.n_points);
    w.field("n_levels", f.n_levels);
    w.field("df", f.df);
    w.field("r_squared", f.r_squared);
    w.optional_field("residual_se", f.residual_se);
    w.field("sse", f.sse);
    w.field("converged", f.converged);
    w.field("iterations", f.iterations);
    w.field("confidence", f.confidence);
    w.field("direction", f.direction);
    w.key("points");
    w.begin_array();
    for (const assay::FitPoint& p : f.points) {
        w.begin_object();
        w.field("label", p.label);
        w.field("x", p.x);
        w.field("y", p.y);
        w.field("fitted", p.fitted);
        w.field("residual", p.residual);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

void write_well_stats(Writer& w, std::string_view key, const assay::ControlStats& s) {
    w.key(key);
    w.begin_object();
    w.field("wells", s.wells);
    w.field("n", s.n);
    w.field("mean", s.mean);
    w.optional_field("sd", s.sd);
    w.optional_field("cv_percent", s.cv_percent);
    w.field("min", s.min);
    w.field("max", s.max);
    w.end_object();
}

void write_blank(Writer& w, const assay::BlankSummary& b) {
    w.begin_object();
    w.field("method", b.method);
    w.field("wells", b.wells);
    w.field("n", b.n);
    w.field("value", b.value);
    w.optional_field("sd", b.sd);
    if (b.per_time_point) w.field("per_time_point", true);
    w.end_object();
}

void write_well_result(Writer& w, const assay::WellResult& r) {
    w.begin_object();
    w.field("well", r.well);
    w.field("row", r.row);
    w.field("col", r.col);
    w.field("role", r.role);
    w.field("group", r.group);
    w.optional_field("sample", r.sample);
    w.optional_field("compound", r.compound);
    w.optional_field("concentration", r.concentration);
    w.optional_field("dilution", r.dilution);
    w.nullable_field("raw", r.raw);
    w.nullable_field("value", r.value);
    w.field("outlier", r.outlier);
    w.field("excluded", r.excluded);
    w.optional_field("back_calculated", r.back_calculated);
    w.optional_field("final_concentration", r.final_concentration);
    w.optional_field("flag", r.flag);
    w.optional_field("quantifiable", r.quantifiable);
    w.optional_field("recovery_percent", r.recovery_percent);
    w.optional_field("percent_effect", r.percent_effect);
    if (!r.extra.empty()) {
        w.key("extra");
        w.begin_object();
        for (const auto& [name, value] : r.extra)
            w.field(name, value);
        w.end_object();
    }
    w.end_object();
}

void write_group(Writer& w, const assay::GroupSummary& g) {
    w.begin_object();
    w.field("group", g.group);
    w.field("role", g.role);
    w.optional_field("sample", g.sample);
    w.optional_field("compound", g.compound);
    w.optional_field("concentration", g.concentration);
    w.optional_field("dilution", g.dilution);
    w.field("wells", g.wells);
    w.field("metric", g.metric);
    w.field("n", g.n);
    w.field("n_used", g.n_used);
    w.nullable_field("mean", g.mean);
    w.nullable_field("sd", g.sd);
    w.nullable_field("cv_percent", g.cv_percent);
    w.nonempty_field("outliers", g.outliers);
    w.optional_field("back_calculated_mean", g.back_calculated_mean);
    w.optional_field("back_calculated_sd", g.back_calculated_sd);
    w.optional_field("back_calculated_cv_percent", g.back_calculated_cv_percent);
    w.optional_field("back_calculated_of_mean", g.back_calculated_of_mean);
    w.optional_field("final_concentration", g.final_concentration);
    w.optional_field("flag", g.flag);
    w.optional_field("recovery_percent", g.recovery_percent);
    w.end_object();
}

void write_curve(Writer& w, const assay::StandardCurveResult& c) {
    w.begin_object();
    w.key("fit");
    write_fit(w, c.fit);
    w.field("fit_on", c.fit_on);
    w.field("range_low", c.range_low);
    w.field("range_high", c.range_high);
    w.optional_field("lloq", c.lloq);
    w.optional_field("uloq", c.uloq);
    w.field("loq_rule", c.loq_rule);
    w.optional_field("concentration_unit", c.concentration_unit);
    w.end_object();
}

void write_compound(Writer& w, const assay::CompoundResult& c) {
    w.begin_object();
    w.field("compound", c.compound);
    w.field("kind", c.kind);
    w.optional_field("ec50", c.ec50);
    w.optional_field("ec50_se", c.ec50_se);
    w.optional_field("ec50_ci_low", c.ec50_ci_low);
    w.optional_field("ec50_ci_high", c.ec50_ci_high);
    w.optional_field("log10_ec50", c.log10_ec50);
    w.optional_field("absolute_ec50", c.absolute_ec50);
    w.optional_field("hill_slope", c.hill_slope);
    w.optional_field("top", c.top);
    w.optional_field("bottom", c.bottom);
    w.optional_field("response_at_zero", c.response_at_zero);
    w.optional_field("response_at_infinity", c.response_at_infinity);
    w.field("n_concentrations", c.n_concentrations);
    w.field("min_concentration", c.min_concentration);
    w.field("max_concentration", c.max_concentration);
    if (c.extrapolated) w.field("extrapolated", true);
    if (c.fit) {
        w.key("fit");
        write_fit(w, *c.fit);
    }
    w.optional_field("error", c.error);
    w.end_object();
}

void write_kinetics_row(Writer& w, const assay::KineticsRow& r) {
    w.begin_object();
    w.field("well", r.well);
    w.field("role", r.role);
    w.optional_field("sample", r.sample);
    w.field("n_points", r.n_points);
    w.field("window", r.window);
    w.field("max_slope_per_min", r.max_slope_per_min);
    w.field("max_slope_per_s", r.max_slope_per_s);
    w.field("max_slope_r_squared", r.max_slope_r_squared);
    w.field("time_at_max_slope_s", r.time_at_max_slope_s);
    w.field("window_start_s", r.window_start_s);
    w.field("window_end_s", r.window_end_s);
    w.optional_field("lag_time_s", r.lag_time_s);
    w.field("mean_slope_per_min", r.mean_slope_per_min);
    w.field("mean_slope_r_squared", r.mean_slope_r_squared);
    w.field("max_value", r.max_value);
    w.field("time_to_max_s", r.time_to_max_s);
    w.field("min_value", r.min_value);
    w.field("initial_value", r.initial_value);
    w.field("final_value", r.final_value);
    w.field("auc", r.auc);
    w.end_object();
}

void write_growth_row(Writer& w, const assay::GrowthRow& r) {
    w.begin_object();
    w.field("well", r.well);
    w.field("role", r.role);
    w.optional_field("sample", r.sample);
    w.field("n_points", r.n_points);
    w.optional_field("background", r.background);
    w.field("window", r.window);
    w.field("threshold", r.threshold);
    w.optional_field("growth_rate_per_h", r.growth_rate_per_h);
    w.optional_field("doubling_time_h", r.doubling_time_h);
    w.optional_field("doubling_time_min", r.doubling_time_min);
    w.optional_field("exp_phase_start_s", r.exp_phase_start_s);
    w.optional_field("exp_phase_end_s", r.exp_phase_end_s);
    w.optional_field("exp_r_squared", r.exp_r_squared);
    w.optional_field("lag_time_s", r.lag_time_s);
    w.field("max_value", r.max_value);
    w.field("time_to_max_s", r.time_to_max_s);
    w.field("auc_h", r.auc_h);
    w.optional_field("logistic_k", r.logistic_k);
    w.optional_field("logistic_n0", r.logistic_n0);
    w.optional_field("logistic_r_per_h", r.logistic_r_per_h);
    w.optional_field("logistic_doubling_time_h", r.logistic_doubling_time_h);
    w.optional_field("logistic_t_mid_s", r.logistic_t_mid_s);
    w.optional_field("logistic_sigma", r.logistic_sigma);
    w.end_object();
}

void write_quality(Writer& w, const assay::QualityReport& q) {
    w.begin_object();
    if (q.positive) write_well_stats(w, "positive", *q.positive);
    if (q.negative) write_well_stats(w, "negative", *q.negative);
    if (q.blank) write_well_stats(w, "blank", *q.blank);
    if (q.samples) write_well_stats(w, "samples", *q.samples);
    w.optional_field("z_prime", q.z_prime);
    w.optional_field("z_factor", q.z_factor);
    w.optional_field("signal_to_background", q.signal_to_background);
    w.optional_field("signal_to_noise", q.signal_to_noise);
    w.optional_field("ssmd", q.ssmd);
    w.optional_field("median_replicate_cv_percent", q.median_replicate_cv_percent);
    w.optional_field("assessment", q.assessment);
    w.end_object();
}

} // namespace tarnwhistle::native::json

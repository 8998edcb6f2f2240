// The time-course analyses over a plate (kinetics and growth): blanks subtracted time point by
// time point, one row per well that can be described, and replicate groups of one metric.

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "assay/analysis.hpp"
#include "assay/kinetics.hpp"
#include "assay/roles.hpp"
#include "assay/stats.hpp"
#include "core/saturating.hpp"

namespace tarnwhistle::assay::assay {

namespace {

// Time points match when they agree to the millisecond. A time that is not a number has no key;
// infinite and huge times saturate instead of reaching an undefined conversion.
std::optional<std::int64_t> time_key(double t) {
    if (std::isnan(t)) return std::nullopt;
    return core::saturating_cast<std::int64_t>(std::round(t * 1000));
}

std::vector<GroupSummary> metric_groups(const std::vector<AssayWell>& wells,
                                        const std::map<std::string, double>& metric,
                                        std::string_view metric_name) {
    std::vector<GroupSummary> groups;
    std::vector<std::vector<double>> used;
    std::map<std::string, std::size_t> index;
    for (const AssayWell& w : wells) {
        if (w.role == Role::Empty) continue;
        auto [it, added] = index.try_emplace(w.group, groups.size());
        if (added) {
            GroupSummary g = group_summary_of(w);
            g.metric = std::string(metric_name);
            groups.push_back(std::move(g));
            used.emplace_back();
        }
        GroupSummary& g = groups[it->second];
        if (g.concentration != w.layout.concentration) g.concentration.reset();
        if (g.dilution != w.layout.dilution) g.dilution.reset();
        g.wells.push_back(w.name);
        ++g.n;
        if (w.outlier) g.outliers.push_back(w.name);
        if (!w.excluded)
            if (auto m = metric.find(w.name); m != metric.end())
                used[it->second].push_back(m->second);
    }
    std::vector<GroupSummary> kept;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].n < 2) continue;
        const stats::Summary s = stats::summarize(used[i]);
        groups[i].n_used = used[i].size();
        groups[i].mean = s.mean;
        groups[i].sd = s.sd;
        groups[i].cv_percent = s.cv_percent;
        kept.push_back(std::move(groups[i]));
    }
    return kept;
}

KineticsRow kinetics_row(const AssayWell& w, const kinetics::KineticMetrics& k) {
    KineticsRow r;
    r.well = w.name;
    r.role = std::string(roles::role_name(w.role));
    r.sample = w.layout.sample;
    r.n_points = k.n_points;
    r.window = k.window;
    r.max_slope_per_min = k.max_slope_per_s * 60;
    r.max_slope_per_s = k.max_slope_per_s;
    r.max_slope_r_squared = k.max_slope_r_squared;
    r.time_at_max_slope_s = k.time_at_max_slope_s;
    r.window_start_s = k.window_start_s;
    r.window_end_s = k.window_end_s;
    if (k.rising) r.lag_time_s = k.lag_time_s;
    r.mean_slope_per_min = k.mean_slope_per_s * 60;
    r.mean_slope_r_squared = k.mean_slope_r_squared;
    r.max_value = k.max_value;
    r.time_to_max_s = k.time_to_max_s;
    r.min_value = k.min_value;
    r.initial_value = k.initial_value;
    r.final_value = k.final_value;
    r.auc = k.auc;
    return r;
}

} // namespace

core::Result<void> run_time_course_analysis(data::AnalysisInput& in) {
    const request::AssayRequest& request = in.request;
    AssayReport& report = in.report;
    for (AssayWell& w : in.wells)
        if (w.role == Role::Empty) w.excluded = true;
    TW_TRY(blank, blank_method(in.wells, request.blank_subtraction));

    const auto series_of = [&](const AssayWell& w) -> const std::vector<SeriesPoint>* {
        const auto it = in.series.find(WellKey{w.row, w.col});
        return it == in.series.end() ? nullptr : &it->second;
    };
    std::map<std::int64_t, double> blank_by_time;
    if (blank) {
        std::map<std::int64_t, std::vector<double>> by_time;
        BlankSummary summary;
        summary.method = blank->method;
        summary.per_time_point = true;
        for (const AssayWell* w : blank->wells) {
            summary.wells.push_back(w->name);
            if (const auto* points = series_of(*w))
                for (const SeriesPoint& p : *points)
                    if (std::isfinite(p.value))
                        if (auto key = time_key(p.time_s)) by_time[*key].push_back(p.value);
        }
        summary.n = summary.wells.size();
        double sum = 0;
        for (auto& [key, values] : by_time) {
            double v;
            if (blank->method == "median") {
                v = *stats::median(values);
            } else {
                double s = 0;
                for (double e : values)
                    s += e;
                v = s / static_cast<double>(values.size());
            }
            blank_by_time[key] = v;
            sum += v;
        }
        summary.value = blank_by_time.empty() ? 0 : sum / static_cast<double>(blank_by_time.size());
        report.blank = std::move(summary);
    }
    const bool corrected = !blank_by_time.empty();
    const bool growth = request.analysis == request::Analysis::Growth;
    const bool own_minimum = !corrected && request.blank_subtraction != request::BlankMode::None;

    std::map<std::string, double> metric;
    std::uint64_t missing = 0;
    for (const AssayWell& w : in.wells) {
        if (w.excluded) continue;
        const auto* points = series_of(w);
        if (points == nullptr) continue;
        std::vector<SeriesPoint> course = *points;
        if (corrected)
            for (SeriesPoint& p : course) {
                const auto key = time_key(p.time_s);
                const auto it = key ? blank_by_time.find(*key) : blank_by_time.end();
                if (it == blank_by_time.end()) {
                    p.value = std::nan("");
                    ++missing;
                } else {
                    p.value -= it->second;
                }
            }
        if (!growth) {
            auto k = kinetics::kinetic_metrics(course, request.window);
            if (!k) continue;
            report.kinetics.push_back(kinetics_row(w, *k));
            metric[w.name] = k->max_slope_per_s * 60;
        } else {
            auto g = kinetics::growth_metrics(course, own_minimum, request.window,
                                              request.growth_threshold);
            if (!g) continue;
            g->well = w.name;
            g->role = std::string(roles::role_name(w.role));
            g->sample = w.layout.sample;
            if (g->doubling_time_h) metric[w.name] = *g->doubling_time_h;
            report.growth.push_back(std::move(*g));
        }
    }
    if (missing != 0)
        in.notes.push_back(fmt::format(
            "{} time points had no blank value at the same time and were left out", missing));
    report.samples =
        metric_groups(in.wells, metric, growth ? "doubling_time_h" : "max_slope_per_min");
    return {};
}

} // namespace tarnwhistle::assay::assay

// The curve analysis: the standards fitted, every well and replicate group back-calculated and
// flagged against the fitted range, and the limits of quantification.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "assay/analysis.hpp"
#include "assay/stats.hpp"

namespace tarnwhistle::assay::assay {

namespace {

core::Error usage(std::string message) {
    return core::error::usage_error(message);
}

std::string_view inverse_flag(fit::InverseError e) {
    switch (e) {
    case fit::InverseError::BelowCurve:
        return "below_curve";
    case fit::InverseError::AboveCurve:
        return "above_curve";
    case fit::InverseError::NotComputable:
        return "not_computable";
    }
    return "not_computable";
}

struct Points {
    std::vector<std::string> labels;
    std::vector<double> x;
    std::vector<double> y;
};

Points standard_points(const std::vector<const AssayWell*>& standards, request::FitOn fit_on) {
    Points p;
    if (fit_on == request::FitOn::Replicates) {
        for (const AssayWell* w : standards) {
            p.labels.push_back(w->name);
            p.x.push_back(*w->layout.concentration);
            p.y.push_back(*w->value);
        }
        return p;
    }
    struct Level {
        std::string label;
        double sum = 0;
        std::size_t n = 0;
    };
    std::map<double, Level> levels;
    for (const AssayWell* w : standards) {
        Level& l = levels[*w->layout.concentration];
        if (l.n == 0) l.label = w->group;
        l.sum += *w->value;
        ++l.n;
    }
    for (const auto& [x, l] : levels) {
        p.labels.push_back(l.label);
        p.x.push_back(x);
        p.y.push_back(l.sum / static_cast<double>(l.n));
    }
    return p;
}

// The back-calculated concentrations of a group's members, skipping excluded wells.
std::vector<double>
group_back_calculated(const GroupSummary& g, const std::set<std::string>& excluded,
                      const std::map<std::string, std::optional<double>>& back) {
    std::vector<double> out;
    for (const std::string& name : g.wells) {
        if (excluded.contains(name)) continue;
        if (auto it = back.find(name); it != back.end() && it->second) out.push_back(*it->second);
    }
    return out;
}

} // namespace

core::Result<void> standard_curve(std::vector<AssayWell>& wells, std::vector<GroupSummary>& groups,
                                  std::vector<WellResult>& results,
                                  const request::AssayRequest& request,
                                  std::vector<std::string>& notes, AssayReport& report) {
    std::vector<const AssayWell*> standards;
    std::size_t with_role = 0;
    for (const AssayWell& w : wells) {
        if (w.role != Role::Standard) continue;
        ++with_role;
        if (!w.excluded && w.value && w.layout.concentration) standards.push_back(&w);
    }
    if (standards.empty()) {
        if (with_role == 0)
            return core::fail(usage("no standard wells: give a layout with role standard and a "
                                    "concentration, or --standard A1,A2=100;B1,B2=50;…"));
        return core::fail(usage(fmt::format(
            "{} wells are standards but have no concentration: give concentrations in a layout "
            "(`concentration` column or block) or with --standard WELLS=CONC",
            with_role)));
    }
    const Points points = standard_points(standards, request.fit_on);
    const fit::Model model = request.model.value_or(fit::Model::FourPl);
    auto fitted = fit_labelled(model, points.labels, points.x, points.y, request.weighting);
    if (!fitted) return core::fail(usage(fmt::format("standard curve: {}", fitted.error())));
    const fit::CurveFit& fit = *fitted;
    if (!fit.converged)
        notes.emplace_back("the curve fit stopped before converging; check the standards and the "
                           "model");

    std::vector<double> levels = points.x;
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    const double range_low = levels.front(), range_high = levels.back();
    const double tol = 1e-9 * std::max(std::fabs(range_high), 1e-300);
    const double lo = range_low - tol, hi = range_high + tol;

    std::vector<FitPoint> fit_points;
    for (std::size_t i = 0; i < points.labels.size(); ++i) {
        const double f = fit.eval(points.x[i]);
        fit_points.push_back({points.labels[i], points.x[i], points.y[i], f, points.y[i] - f});
    }

    std::map<std::string, std::optional<double>> back;
    std::set<std::string> excluded;
    bool any_dilution = false;
    for (std::size_t i = 0; i < wells.size() && i < results.size(); ++i) {
        const AssayWell& w = wells[i];
        if (w.excluded) excluded.insert(w.name);
        if (w.layout.dilution) any_dilution = true;
        if (w.role == Role::Empty || !w.value) continue;
        WellResult& r = results[i];
        auto x = fit.inverse(*w.value);
        if (x) {
            r.back_calculated = *x;
            r.flag = *x < lo ? "below_range" : *x > hi ? "above_range" : "in_range";
            r.final_concentration = w.layout.dilution ? *x * *w.layout.dilution : *x;
            if (w.role == Role::Standard && w.layout.concentration && *w.layout.concentration > 0)
                r.recovery_percent = *x * 100 / *w.layout.concentration;
            back[w.name] = *x;
        } else {
            r.flag = std::string(inverse_flag(x.error()));
            back[w.name] = std::nullopt;
        }
    }

    std::vector<double> accepted;
    for (const GroupSummary& g : groups) {
        if (g.role != "standard" || !g.concentration || !(*g.concentration > 0)) continue;
        const std::vector<double> v = group_back_calculated(g, excluded, back);
        if (v.empty()) continue;
        const stats::Summary s = stats::summarize(v);
        const bool cv_fails = v.size() >= 2 && *s.mean != 0 && !(*s.cv_percent <= 20);
        const bool recovered = std::fabs(100 * *s.mean / *g.concentration - 100) <= 20;
        if (v.size() == g.n_used && recovered && !cv_fails) accepted.push_back(*g.concentration);
    }
    std::sort(accepted.begin(), accepted.end());
    StandardCurveResult curve;
    if (request.lloq || request.uloq) {
        curve.lloq = request.lloq ? request.lloq
                                  : (accepted.empty() ? std::nullopt
                                                      : std::optional<double>(accepted.front()));
        curve.uloq = request.uloq ? request.uloq
                                  : (accepted.empty() ? std::nullopt
                                                      : std::optional<double>(accepted.back()));
        curve.loq_rule = "given (--lloq/--uloq); the other limit from the recovery rule";
    } else {
        if (!accepted.empty()) {
            curve.lloq = accepted.front();
            curve.uloq = accepted.back();
        }
        curve.loq_rule = "lowest and highest standard (concentration > 0) whose back-calculated "
                         "mean is within 100 ± 20 % of nominal with CV ≤ 20 %";
    }
    for (std::size_t i = 0; i < wells.size() && i < results.size(); ++i) {
        WellResult& r = results[i];
        if (!r.back_calculated || wells[i].role == Role::Empty) continue;
        const double x = *r.back_calculated;
        r.quantifiable = curve.lloq && curve.uloq && 0.999999999999 * *curve.lloq <= x &&
                         x <= 1.000000000001 * *curve.uloq;
    }

    for (GroupSummary& g : groups) {
        if (g.role == "empty") continue;
        const std::vector<double> v = group_back_calculated(g, excluded, back);
        const stats::Summary s = stats::summarize(v);
        g.back_calculated_mean = s.mean;
        g.back_calculated_sd = s.sd;
        g.back_calculated_cv_percent = s.cv_percent;
        if (g.mean) {
            auto x = fit.inverse(*g.mean);
            if (x) {
                g.back_calculated_of_mean = *x;
                g.flag = *x < lo ? "below_range" : *x > hi ? "above_range" : "in_range";
            } else {
                g.flag = std::string(inverse_flag(x.error()));
            }
        }
        if (s.mean) g.final_concentration = g.dilution ? *s.mean * *g.dilution : *s.mean;
        if (g.role == "standard" && g.concentration && *g.concentration > 0 && s.mean)
            g.recovery_percent = 100 * *s.mean / *g.concentration;
    }
    if (any_dilution) notes.emplace_back("final_concentration = back_calculated × dilution");

    curve.fit = fit_report(fit, request.weighting, std::move(fit_points), levels.size(),
                           request.confidence);
    curve.fit_on = std::string(request::spelling(request.fit_on));
    curve.range_low = range_low;
    curve.range_high = range_high;
    curve.concentration_unit = report.layout.concentration_unit;
    report.curve = std::move(curve);
    return {};
}

} // namespace tarnwhistle::assay::assay

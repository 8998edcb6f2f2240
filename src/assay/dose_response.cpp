// Normalisation of the wells to percent effect between the control means, and the dose-response
// analysis: one logistic fit per compound with its EC50 or IC50.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "assay/analysis.hpp"
#include "assay/stats.hpp"

namespace tarnwhistle::assay::assay {

namespace {

core::Error usage(std::string message) {
    return core::error::usage_error(message);
}

struct Compound {
    std::string name;
    std::vector<std::string> labels;
    std::vector<double> x;
    std::vector<double> y;
};

void fill_logistic(CompoundResult& c, const fit::CurveFit& fit, double confidence,
                   std::optional<std::pair<double, double>> controls) {
    const std::vector<double>& q = fit.parameters;
    const double a = q[0], b = q[1], ec50 = q[2], d = q[3];
    c.ec50 = ec50;
    c.log10_ec50 = std::log10(ec50);
    if (fit.covariance) {
        const std::size_t p = q.size();
        const double v = (*fit.covariance)[2 * p + 2];
        if (std::isfinite(v) && v >= 0) {
            c.ec50_se = std::sqrt(v);
            const auto t = stats::t_quantile(0.5 + 0.5 * confidence, static_cast<double>(fit.df));
            if (t) {
                const double s = std::sqrt(v) / ec50;
                c.ec50_ci_low = std::exp(std::log(ec50) - *t * s);
                c.ec50_ci_high = std::exp(std::log(ec50) + *t * s);
            }
        }
    }
    const bool rising = (d - a) * b > 0;
    c.hill_slope = rising ? std::fabs(b) : -std::fabs(b);
    c.top = std::max(a, d);
    c.bottom = std::min(a, d);
    c.response_at_zero = b > 0 ? a : d;
    c.response_at_infinity = b > 0 ? d : a;
    if (controls)
        c.kind = controls->first > controls->second ? "IC50" : "EC50";
    else
        c.kind = rising ? "EC50" : "IC50";
    if (controls)
        if (auto x = fit.inverse(50)) c.absolute_ec50 = *x;
    const bool any_positive = c.min_concentration > 0;
    c.extrapolated = (any_positive && ec50 < c.min_concentration) ||
                     (c.n_concentrations > 0 && ec50 > c.max_concentration);
    if (!fit.converged) c.error = "the fit stopped before converging";
}

} // namespace

core::Result<std::pair<double, double>> normalize_wells(const std::vector<AssayWell>& wells,
                                                        std::vector<WellResult>& results,
                                                        request::Analysis analysis,
                                                        std::vector<std::string>& notes) {
    const auto p = role_mean(wells, Role::Positive), n = role_mean(wells, Role::Negative);
    if (!p || !n) {
        if (analysis == request::Analysis::DoseResponse)
            return core::fail(usage("--normalize controls needs positive (full effect) and "
                                    "negative (no effect, vehicle) control wells"));
        return core::fail(usage(
            "--normalize controls needs positive and negative control wells: mark them in the "
            "layout (role positive / negative), with --positive-wells/--negative-wells WELLS, or "
            "name their role with --role NAME=ROLE"));
    }
    if (*p == *n) return core::fail(usage("the positive and negative controls have the same mean"));
    notes.push_back(fmt::format("percent effect = 100 × (value − {}) / ({} − {}) (negative "
                                "control = 0 %, positive control = 100 %)",
                                format_number(*n), format_number(*p), format_number(*n)));
    for (std::size_t i = 0; i < wells.size() && i < results.size(); ++i)
        if (wells[i].value) results[i].percent_effect = 100 * (*wells[i].value - *n) / (*p - *n);
    return std::pair{*n, *p};
}

core::Result<void> dose_response(const std::vector<AssayWell>& wells,
                                 const std::vector<WellResult>& results,
                                 const request::AssayRequest& request,
                                 std::optional<std::pair<double, double>> controls,
                                 AssayReport& report) {
    std::vector<Compound> compounds;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < wells.size() && i < results.size(); ++i) {
        const AssayWell& w = wells[i];
        const bool dose_role = !w.role || w.role == Role::Sample;
        if (w.excluded || !w.layout.concentration || !w.value || !dose_role) continue;
        const std::string name = w.layout.compound ? *w.layout.compound
                                 : w.layout.sample ? *w.layout.sample
                                                   : std::string("all");
        auto [it, added] = index.try_emplace(name, compounds.size());
        if (added) compounds.push_back(Compound{name, {}, {}, {}});
        Compound& c = compounds[it->second];
        c.labels.push_back(w.name);
        c.x.push_back(*w.layout.concentration);
        c.y.push_back(controls ? results[i].percent_effect.value_or(std::nan("")) : *w.value);
    }
    if (compounds.empty())
        return core::fail(usage("no dose wells: give a layout with role sample (or a compound "
                                "column) and a concentration per well"));
    const fit::Model model = request.model.value_or(fit::Model::FourPl);
    for (const Compound& c : compounds) {
        CompoundResult r;
        r.compound = c.name;
        std::vector<double> levels = c.x;
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        r.n_concentrations = levels.size();
        for (double x : levels)
            if (x > 0) {
                r.min_concentration = x;
                break;
            }
        r.max_concentration = levels.empty() ? 0 : levels.back();
        auto fit = fit_labelled(model, c.labels, c.x, c.y, request.weighting);
        if (!fit) {
            r.error = fit.error();
            report.compounds.push_back(std::move(r));
            continue;
        }
        std::vector<FitPoint> points;
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            const double f = fit->eval(c.x[i]);
            points.push_back({c.labels[i], c.x[i], c.y[i], f, c.y[i] - f});
        }
        r.fit = fit_report(*fit, request.weighting, std::move(points), r.n_concentrations,
                           request.confidence);
        if (model == fit::Model::Linear)
            r.error = "dose-response needs a 4pl or 5pl model";
        else
            fill_logistic(r, *fit, request.confidence, controls);
        report.compounds.push_back(std::move(r));
    }
    return {};
}

} // namespace tarnwhistle::assay::assay

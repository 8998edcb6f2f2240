// A fit as the answer shows it, and fits of labelled points whose refusals name the wells.

#include <fmt/format.h>

#include <cmath>

#include "assay/analysis.hpp"
#include "assay/stats.hpp"

namespace tarnwhistle::assay::assay {

FitReport fit_report(const fit::CurveFit& fit, fit::Weighting weighting,
                     std::vector<FitPoint> points, std::uint64_t n_levels, double confidence) {
    FitReport r;
    r.model = std::string(fit::model_text(fit.model));
    r.formula = std::string(fit::formula_text(fit.model));
    r.weighting = std::string(fit::weighting_name(weighting));
    std::optional<double> quantile;
    if (fit.df > 0) quantile = stats::t_quantile(0.5 + confidence / 2, static_cast<double>(fit.df));
    const bool has_t = quantile.has_value();
    const double t = quantile.value_or(0);
    const auto names = fit::parameter_names(fit.model);
    const std::size_t p = fit.parameters.size();
    for (std::size_t i = 0; i < p; ++i) {
        FitParameter param;
        param.name = std::string(i < names.size() ? names[i] : "");
        param.value = fit.parameters[i];
        if (fit.covariance) {
            const double v = (*fit.covariance)[i * p + i];
            if (v >= 0 && std::isfinite(v)) {
                param.se = std::sqrt(v);
                if (has_t) {
                    param.ci_low = param.value - t * *param.se;
                    param.ci_high = param.value + t * *param.se;
                }
            }
        }
        r.parameters.push_back(std::move(param));
    }
    r.n_points = fit.n;
    r.n_levels = n_levels;
    r.df = fit.df;
    r.r_squared = fit.r_squared;
    if (fit.df > 0) r.residual_se = std::sqrt(fit.sse / static_cast<double>(fit.df));
    r.sse = fit.sse;
    r.converged = fit.converged;
    r.iterations = fit.iterations;
    r.confidence = confidence;
    bool increasing;
    if (fit.model == fit::Model::Linear)
        increasing = fit.parameters[0] >= 0;
    else
        increasing = (fit.parameters[3] - fit.parameters[0]) * fit.parameters[1] > 0;
    r.direction = increasing ? "increasing" : "decreasing";
    r.points = std::move(points);
    return r;
}

tl::expected<fit::CurveFit, std::string>
fit_labelled(fit::Model model, std::span<const std::string> labels, std::span<const double> x,
             std::span<const double> y, fit::Weighting weighting) {
    auto fit = fit::fit_curve(model, x, y, weighting);
    if (fit || (weighting != fit::Weighting::InverseX && weighting != fit::Weighting::InverseX2))
        return fit;
    // Weights from the concentration cannot weigh a zero dose (a vehicle control at
    // concentration 0, say): say which wells those are, so the user can leave them out.
    std::vector<std::string> refused;
    for (std::size_t i = 0; i < x.size() && i < labels.size(); ++i)
        if (x[i] <= 0) refused.push_back(labels[i]);
    if (refused.empty()) return fit;
    return tl::unexpected(fmt::format(
        "{} (wells {}: weighting {} needs every concentration above 0; leave those wells out or "
        "choose another weighting)",
        fit.error(), fmt::join(refused, ", "), fit::weighting_name(weighting)));
}

} // namespace tarnwhistle::assay::assay

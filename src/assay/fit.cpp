#include "assay/fit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "assay/linalg.hpp"

namespace tarnwhistle::assay::fit {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLn2 = 0.6931471805599453;

constexpr std::array<std::string_view, 2> kLinearNames = {"slope", "intercept"};
constexpr std::array<std::string_view, 5> kLogisticNames = {"a", "b", "c", "d", "g"};

std::size_t parameter_count(Model m) {
    return m == Model::Linear ? 2 : m == Model::FourPl ? 4 : 5;
}

std::size_t min_levels(Model m) {
    return parameter_count(m);
}

std::size_t distinct_count(std::span<const double> x) {
    std::vector<double> sorted(x.begin(), x.end());
    std::sort(sorted.begin(), sorted.end());
    return static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

double weighted_sse(const ModelFunction& model, std::span<const double> params,
                    std::span<const double> x, std::span<const double> y,
                    std::span<const double> w) {
    double sse = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = y[i] - model(params, x[i], {});
        sse += w[i] * r * r;
    }
    return std::isfinite(sse) ? sse : kInf;
}

double weighted_r_squared(double sse, std::span<const double> y, std::span<const double> w) {
    double sw = 0, swy = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        sw += w[i];
        swy += w[i] * y[i];
    }
    const double mean = swy / sw;
    double sst = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
        sst += w[i] * (y[i] - mean) * (y[i] - mean);
    return sst <= 0 ? 1.0 : 1 - sse / sst;
}

// JᵀWJ (p × p) and JᵀW(y − f) at the parameters.
void normal_equations(const ModelFunction& model, std::span<const double> params,
                      std::span<const double> x, std::span<const double> y,
                      std::span<const double> w, std::vector<double>& jtwj,
                      std::vector<double>& v) {
    const std::size_t p = params.size();
    jtwj.assign(p * p, 0.0);
    v.assign(p, 0.0);
    std::vector<double> g(p);
    for (std::size_t k = 0; k < x.size(); ++k) {
        std::fill(g.begin(), g.end(), 0.0);
        const double f = model(params, x[k], g);
        const double r = y[k] - f;
        for (std::size_t i = 0; i < p; ++i) {
            v[i] += w[k] * g[i] * r;
            for (std::size_t j = i; j < p; ++j)
                jtwj[i * p + j] += w[k] * g[i] * g[j];
        }
    }
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < i; ++j)
            jtwj[i * p + j] = jtwj[j * p + i];
}

double norm(std::span<const double> v) {
    double s = 0;
    for (double e : v)
        s += e * e;
    return std::sqrt(s);
}

tl::expected<CurveFit, std::string> fit_linear(std::span<const double> x, std::span<const double> y,
                                               std::span<const double> w) {
    double sw = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sw += w[i];
        sx += w[i] * x[i];
        sxx += w[i] * x[i] * x[i];
        sy += w[i] * y[i];
        sxy += w[i] * x[i] * y[i];
    }
    const std::vector<double> a = {sxx, sx, sx, sw};
    auto solution = linalg::solve(a, {sxy, sy});
    if (!solution) return tl::unexpected(std::string("the concentrations do not vary"));
    CurveFit fit;
    fit.model = Model::Linear;
    fit.parameters = *solution;
    const double slope = (*solution)[0], intercept = (*solution)[1];
    double sse = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = y[i] - slope * x[i] - intercept;
        sse += w[i] * r * r;
    }
    fit.n = x.size();
    fit.df = fit.n >= 2 ? fit.n - 2 : 0;
    fit.sse = sse;
    fit.r_squared = weighted_r_squared(sse, y, w);
    if (fit.n >= 3)
        if (auto inverse = linalg::invert(a, 2)) {
            for (double& e : *inverse)
                e *= sse / static_cast<double>(fit.n - 2);
            fit.covariance = std::move(*inverse);
        }
    return fit;
}

struct Run {
    SolverResult result;
    bool present = false;
};

// A later run replaces the best when clearly better, or equal and alone converged.
void keep_better(Run& best, SolverResult candidate) {
    if (!std::isfinite(candidate.sse)) return;
    const bool replace =
        !best.present || candidate.sse < 0.999999999999 * best.result.sse ||
        (candidate.converged && !best.result.converged && candidate.sse <= best.result.sse);
    if (replace) {
        best.result = std::move(candidate);
        best.present = true;
    }
}

struct Level {
    double x;
    double y;
};

std::vector<Level> merged_levels(std::span<const double> x, std::span<const double> y) {
    std::vector<std::size_t> order(x.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<Level> levels;
    std::size_t i = 0;
    while (i < order.size()) {
        const double level_x = x[order[i]];
        double sum = 0;
        std::size_t count = 0;
        for (; i < order.size() && x[order[i]] == level_x; ++i, ++count)
            sum += y[order[i]];
        levels.push_back({level_x, sum / static_cast<double>(count)});
    }
    return levels;
}

std::vector<std::vector<double>> four_pl_starts(std::span<const double> x,
                                                std::span<const double> y) {
    const std::vector<Level> levels = merged_levels(x, y);
    const double y_first = levels.front().y, y_last = levels.back().y;
    const double r = 0.05 * (y_last - y_first);
    const double a0 = y_first - r, d0 = y_last + r;
    std::vector<Level> positive;
    for (const Level& l : levels)
        if (l.x > 0) positive.push_back(l);

    const double m = (a0 + d0) / 2;
    std::optional<double> ln_c_mid;
    for (std::size_t i = 0; i + 1 < positive.size() && !ln_c_mid; ++i) {
        const Level &p1 = positive[i], &p2 = positive[i + 1];
        if (p1.y != p2.y && (p2.y - m) * (p1.y - m) <= 0)
            ln_c_mid =
                std::log(p1.x) + (m - p1.y) / (p2.y - p1.y) * (std::log(p2.x) - std::log(p1.x));
    }
    if (!ln_c_mid) ln_c_mid = (std::log(positive.front().x) + std::log(positive.back().x)) / 2;

    std::vector<std::vector<double>> starts;
    std::vector<double> lx, lz;
    for (const Level& l : positive) {
        const double z = (a0 - l.y) / (l.y - d0);
        if (z > 0) {
            lx.push_back(std::log(l.x));
            lz.push_back(std::log(z));
        }
    }
    if (lx.size() >= 2) {
        const double n = static_cast<double>(lx.size());
        double mx = 0, mz = 0;
        for (std::size_t i = 0; i < lx.size(); ++i) {
            mx += lx[i];
            mz += lz[i];
        }
        mx /= n;
        mz /= n;
        double sxx = 0, sxz = 0;
        for (std::size_t i = 0; i < lx.size(); ++i) {
            sxx += (lx[i] - mx) * (lx[i] - mx);
            sxz += (lx[i] - mx) * (lz[i] - mz);
        }
        if (sxx > 0) {
            const double s = sxz / sxx;
            if (std::isfinite(s) && std::fabs(s) > 1e-6 && std::fabs(s) < 50)
                starts.push_back({a0, s, mx - mz / s, d0});
        }
    }
    for (double b : {1.0, 0.5, 2.0, 4.0})
        starts.push_back({a0, b, *ln_c_mid, d0});
    return starts;
}

// Covariance of the solver's parameters carried to the reported ones.
std::optional<std::vector<double>> logistic_covariance(std::span<const double> params,
                                                       std::span<const double> x,
                                                       std::span<const double> y,
                                                       std::span<const double> w, double sse) {
    const std::size_t p = params.size(), n = x.size();
    if (p >= n) return std::nullopt;
    std::vector<double> jtwj, v;
    normal_equations(logistic_eval, params, x, y, w, jtwj, v);
    auto inverse = linalg::invert(jtwj, p);
    if (!inverse) return std::nullopt;
    std::vector<double> scale(p, 1.0);
    scale[2] = std::exp(params[2]);
    if (p == 5) scale[4] = std::exp(params[4]);
    const double factor = sse / static_cast<double>(n - p);
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
            (*inverse)[i * p + j] *= factor * scale[i] * scale[j];
    return inverse;
}

// A 4PL curve with b < 0 rewritten as the same curve with b > 0.
void orient_four_pl(CurveFit& fit) {
    std::vector<double>& q = fit.parameters;
    if (!(q[1] < 0)) return;
    q = {q[3], -q[1], q[2], q[0]};
    if (!fit.covariance) return;
    constexpr std::array<std::size_t, 4> from = {3, 1, 2, 0};
    constexpr std::array<double, 4> sign = {1, -1, 1, 1};
    const std::vector<double> old = *fit.covariance;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            (*fit.covariance)[i * 4 + j] = sign[i] * sign[j] * old[from[i] * 4 + from[j]];
}

tl::expected<CurveFit, std::string> fit_logistic(Model model, std::span<const double> x,
                                                 std::span<const double> y,
                                                 std::span<const double> w) {
    double min_pos = kInf, max_pos = 0;
    for (double v : x)
        if (v > 0) {
            min_pos = std::min(min_pos, v);
            max_pos = std::max(max_pos, v);
        }
    if (max_pos <= 0)
        return tl::unexpected(std::string("a logistic fit needs positive concentrations"));
    const double lo = std::log(min_pos) - 15, hi = std::log(max_pos) + 15;
    const ParameterCheck check = [lo, hi](std::span<const double> q) {
        return logistic_params_ok(q, lo, hi);
    };

    Run best4;
    for (std::vector<double>& start : four_pl_starts(x, y))
        keep_better(best4, levenberg_marquardt(logistic_eval, check, std::move(start), x, y, w));
    if (!best4.present)
        return tl::unexpected(std::string("the 4PL fit did not produce a finite curve"));
    Run best = best4;
    if (model == Model::FivePl) {
        const std::vector<double>& q = best4.result.parameters;
        const double a = q[0], b = q[1], lc = q[2], d = q[3];
        best = Run{};
        for (double lg : {0.0, -kLn2, kLn2}) {
            keep_better(best,
                        levenberg_marquardt(logistic_eval, check, {a, b, lc, d, lg}, x, y, w));
            keep_better(best,
                        levenberg_marquardt(logistic_eval, check, {d, -b, lc, a, lg}, x, y, w));
        }
        if (!best.present)
            return tl::unexpected(std::string("the 5PL fit did not produce a finite curve"));
    }
    const std::vector<double>& q = best.result.parameters;
    CurveFit fit;
    fit.model = model;
    fit.n = x.size();
    fit.df = fit.n >= q.size() ? fit.n - q.size() : 0;
    fit.sse = best.result.sse;
    fit.r_squared = weighted_r_squared(fit.sse, y, w);
    fit.iterations = best.result.iterations;
    fit.converged = best.result.converged;
    fit.covariance = logistic_covariance(q, x, y, w, fit.sse);
    fit.parameters = q;
    fit.parameters[2] = std::exp(q[2]);
    if (model == Model::FivePl) fit.parameters[4] = std::exp(q[4]);
    if (model == Model::FourPl) orient_four_pl(fit);
    return fit;
}

// The x → 0 limit of the logistic share s.
double low_limit(double b, double g) {
    if (b > 0) return 1;
    if (b < 0) return 0;
    return std::exp2(-g);
}

} // namespace

std::string_view model_text(Model m) {
    switch (m) {
    case Model::Linear:
        return "linear";
    case Model::FourPl:
        return "4pl";
    case Model::FivePl:
        return "5pl";
    }
    return "4pl";
}

std::string_view formula_text(Model m) {
    switch (m) {
    case Model::Linear:
        return "y = slope * x + intercept";
    case Model::FourPl:
        return "y = d + (a - d) / (1 + (x/c)^b)";
    case Model::FivePl:
        return "y = d + (a - d) / (1 + (x/c)^b)^g";
    }
    return "";
}

std::string_view weighting_name(Weighting w) {
    switch (w) {
    case Weighting::None:
        return "none";
    case Weighting::InverseY:
        return "1/y";
    case Weighting::InverseY2:
        return "1/y2";
    case Weighting::InverseX:
        return "1/x";
    case Weighting::InverseX2:
        return "1/x2";
    }
    return "none";
}

std::span<const std::string_view> parameter_names(Model m) {
    if (m == Model::Linear) return kLinearNames;
    return std::span<const std::string_view>(kLogisticNames).first(parameter_count(m));
}

tl::expected<std::vector<double>, std::string>
point_weights(std::span<const double> x, std::span<const double> y, Weighting weighting) {
    std::vector<double> w;
    w.reserve(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return tl::unexpected(std::string("a point is not a finite number"));
        double weight = 1;
        bool refused = false;
        switch (weighting) {
        case Weighting::None:
            break;
        case Weighting::InverseY:
            weight = 1 / std::fabs(y[i]);
            break;
        case Weighting::InverseY2:
            weight = 1 / (y[i] * y[i]);
            break;
        case Weighting::InverseX:
            refused = x[i] <= 0;
            weight = refused ? 0 : 1 / x[i];
            break;
        case Weighting::InverseX2:
            refused = x[i] <= 0;
            weight = refused ? 0 : 1 / (x[i] * x[i]);
            break;
        }
        if (refused || !(weight > 0) || !std::isfinite(weight))
            return tl::unexpected(fmt::format("weighting {} cannot weight the point x = {}, y = {}",
                                              weighting_name(weighting), x[i], y[i]));
        w.push_back(weight);
    }
    return w;
}

tl::expected<CurveFit, std::string> fit_curve(Model model, std::span<const double> x,
                                              std::span<const double> y, Weighting weighting) {
    if (x.size() != y.size()) return tl::unexpected(std::string("x and y differ in length"));
    auto weights = point_weights(x, y, weighting);
    if (!weights) return tl::unexpected(std::move(weights).error());
    const std::size_t distinct = distinct_count(x);
    if (distinct < min_levels(model))
        return tl::unexpected(
            fmt::format("a {} fit needs at least {} distinct concentrations; got {}",
                        model_text(model), min_levels(model), distinct));
    if (model == Model::Linear) return fit_linear(x, y, *weights);
    return fit_logistic(model, x, y, *weights);
}

SolverResult levenberg_marquardt(const ModelFunction& model, const ParameterCheck& check,
                                 std::vector<double> start, std::span<const double> x,
                                 std::span<const double> y, std::span<const double> weights) {
    const std::size_t n = std::min({x.size(), y.size(), weights.size()});
    x = x.first(n);
    y = y.first(n);
    weights = weights.first(n);
    const std::size_t p = start.size();
    std::vector<double> params = std::move(start);
    double h = weighted_sse(model, params, x, y, weights);
    double lambda = 1e-3;
    std::uint64_t iterations = 0;
    std::vector<double> jtwj, v, damped(p * p), trial(p);
    while (iterations < 2000) {
        normal_equations(model, params, x, y, weights, jtwj, v);
        double largest = 0;
        for (std::size_t i = 0; i < p; ++i)
            if (jtwj[i * p + i] > largest) largest = jtwj[i * p + i];
        const double floor = 1e-12 * largest;
        ++iterations;
        for (;;) {
            damped = jtwj;
            for (std::size_t i = 0; i < p; ++i)
                damped[i * p + i] += lambda * std::max(std::max(jtwj[i * p + i], floor), 1e-300);
            auto step = linalg::solve(damped, v);
            double trial_sse = kInf;
            bool accepted = false;
            if (step) {
                for (std::size_t i = 0; i < p; ++i)
                    trial[i] = params[i] + (*step)[i];
                if (check(trial)) {
                    trial_sse = weighted_sse(model, trial, x, y, weights);
                    accepted = trial_sse < h;
                }
            }
            if (!accepted) {
                lambda *= 10;
                if (lambda > 1e16) return {params, h, iterations, true};
                continue;
            }
            const bool done = (h - trial_sse) / std::max(h, 1e-300) < 1e-13 || trial_sse == 0 ||
                              norm(*step) <= 1e-12 * (norm(params) + 1e-12);
            if (done) return {trial, trial_sse, iterations, true};
            lambda = std::max(lambda / 10, 1e-12);
            params = trial;
            h = trial_sse;
            break;
        }
    }
    return {params, h, iterations, false};
}

double logistic_eval(std::span<const double> q, double x, std::span<double> gradient) {
    const bool five = q.size() == 5;
    const double a = q[0], b = q[1], lc = q[2], d = q[3];
    const double g = five ? std::exp(q[4]) : 1.0;
    if (!(x > 0) || !std::isfinite(x)) {
        const double s = five ? low_limit(b, g) : (b > 0 ? 1 : b < 0 ? 0 : 0.5);
        if (!gradient.empty()) {
            gradient[0] = s;
            gradient[1] = 0;
            gradient[2] = 0;
            gradient[3] = 1 - s;
            if (five) gradient[4] = b == 0 ? -kLn2 * g * (a - d) * s : 0;
        }
        return d + (a - d) * s;
    }
    const double lx = std::log(x) - lc;
    const double e = b * lx;
    if (!five) {
        const double s = e <= 0 ? 1 / (1 + std::exp(e)) : std::exp(-e) / (1 + std::exp(-e));
        if (!gradient.empty()) {
            const double k = s * (1 - s) * (a - d);
            gradient[0] = s;
            gradient[1] = -k * lx;
            gradient[2] = k * b;
            gradient[3] = 1 - s;
        }
        return d + (a - d) * s;
    }
    const double big_l = e > 0 ? e + std::log1p(std::exp(-e)) : std::log1p(std::exp(e));
    const double s = std::exp(-g * big_l);
    const double sigma = e >= 0 ? 1 / (1 + std::exp(-e)) : std::exp(e) / (1 + std::exp(e));
    if (!gradient.empty()) {
        const double h = -g * s * sigma;
        gradient[0] = s;
        gradient[1] = h * (a - d) * lx;
        gradient[2] = -b * h * (a - d);
        gradient[3] = 1 - s;
        gradient[4] = -g * big_l * (a - d) * s;
    }
    return d + (a - d) * s;
}

bool logistic_params_ok(std::span<const double> q, double ln_c_lo, double ln_c_hi) {
    for (double v : q)
        if (!std::isfinite(v)) return false;
    if (std::fabs(q[1]) > 100) return false;
    if (q[2] < ln_c_lo || q[2] > ln_c_hi) return false;
    if (q.size() == 5 && std::fabs(q[4]) > 8) return false;
    return true;
}

double CurveFit::eval(double x) const {
    const std::vector<double>& q = parameters;
    if (model == Model::Linear) return q[0] * x + q[1];
    const double a = q[0], b = q[1], c = q[2], d = q[3];
    const double g = model == Model::FivePl ? q[4] : 1.0;
    if (!(x > 0) || !std::isfinite(x)) {
        const double s = model == Model::FivePl ? low_limit(b, g) : (b > 0 ? 1 : b < 0 ? 0 : 0.5);
        return d + (a - d) * s;
    }
    const double e = b * (std::log(x) - std::log(c));
    if (model == Model::FourPl) {
        const double s = e <= 0 ? 1 / (1 + std::exp(e)) : std::exp(-e) / (1 + std::exp(-e));
        return d + (a - d) * s;
    }
    const double big_l = e > 0 ? e + std::log1p(std::exp(-e)) : std::log1p(std::exp(e));
    return d + (a - d) * std::exp(-g * big_l);
}

tl::expected<double, InverseError> CurveFit::inverse(double y) const {
    const std::vector<double>& q = parameters;
    if (model == Model::Linear) {
        if (q[0] == 0) return tl::unexpected(InverseError::NotComputable);
        return (y - q[1]) / q[0];
    }
    const double a = q[0], b = q[1], c = q[2], d = q[3];
    const double g = model == Model::FivePl ? q[4] : 1.0;
    if (b == 0 || a == d) return tl::unexpected(InverseError::NotComputable);
    const auto low_end = [&] {
        return tl::unexpected(b > 0 ? InverseError::BelowCurve : InverseError::AboveCurve);
    };
    const auto high_end = [&] {
        return tl::unexpected(b > 0 ? InverseError::AboveCurve : InverseError::BelowCurve);
    };
    const double t = (y - d) / (a - d);
    if (t >= 1) return low_end();
    if (t <= 0) return high_end();
    const double u = std::pow(t, -1 / g) - 1;
    if (u <= 0) return low_end();
    const double x = c * std::pow(u, 1 / b);
    if (std::isfinite(x)) return x;
    if (std::isnan(x)) return low_end();
    return tl::unexpected(InverseError::AboveCurve); // +∞: beyond the high end whichever the sign
}

} // namespace tarnwhistle::assay::fit

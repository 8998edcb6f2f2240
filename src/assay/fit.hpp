#pragma once
// Curve fits of the assay analyses: linear, four- and five-parameter logistic models by weighted
// least squares (Levenberg–Marquardt for the logistic ones), their evaluation and inversion.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tarnwhistle::assay::fit {

enum class Model : std::uint8_t { Linear, FourPl, FivePl };

enum class Weighting : std::uint8_t { None, InverseY, InverseY2, InverseX, InverseX2 };

std::string_view model_text(Model m);
std::string_view formula_text(Model m);
std::string_view weighting_name(Weighting w);
// The parameter names in model order.
std::span<const std::string_view> parameter_names(Model m);

enum class InverseError : std::uint8_t { BelowCurve, AboveCurve, NotComputable };

struct CurveFit {
    std::vector<double> parameters;                // model order, natural scale
    std::optional<std::vector<double>> covariance; // p × p row-major
    std::uint64_t n = 0;
    std::uint64_t df = 0;
    double sse = 0;
    double r_squared = 0;
    std::uint64_t iterations = 0;
    bool converged = true;
    Model model = Model::FourPl;

    double eval(double x) const;
    tl::expected<double, InverseError> inverse(double y) const;
};

// The point weights, or the message naming the first point that cannot be weighted and why.
tl::expected<std::vector<double>, std::string>
point_weights(std::span<const double> x, std::span<const double> y, Weighting weighting);

tl::expected<CurveFit, std::string> fit_curve(Model model, std::span<const double> x,
                                              std::span<const double> y, Weighting weighting);

// The model value at x; the gradient with respect to the parameters is written when given.
using ModelFunction =
    std::function<double(std::span<const double> params, double x, std::span<double> gradient)>;
using ParameterCheck = std::function<bool(std::span<const double> params)>;

struct SolverResult {
    std::vector<double> parameters;
    double sse = 0;
    std::uint64_t iterations = 0;
    bool converged = false;
};
SolverResult levenberg_marquardt(const ModelFunction& model, const ParameterCheck& check,
                                 std::vector<double> start, std::span<const double> x,
                                 std::span<const double> y, std::span<const double> weights);

// The logistic model in the solver's parameters (a, b, ln c, d[, ln g]).
double logistic_eval(std::span<const double> params, double x, std::span<double> gradient);
bool logistic_params_ok(std::span<const double> params, double ln_c_lo, double ln_c_hi);

} // namespace tarnwhistle::assay::fit

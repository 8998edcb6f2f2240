#pragma once
// Statistics of the assay analyses: Student's t quantile (outlier tests and intervals), the median
// and the sample summaries of a list of values.

#include <optional>
#include <span>

namespace tarnwhistle::assay::stats {

// ln Γ(x) (Lanczos, g = 7, with the reflection below 1/2).
double ln_gamma(double x);
// The continued fraction of the incomplete beta function (modified Lentz).
double beta_fraction(double x, double a, double b);
// The regularised incomplete beta I_x(a, 1/2).
double incomplete_beta_half(double x, double a);
// t with P(T ≤ t) = p for Student's t with df degrees of freedom; absent unless df is positive and
// finite and 0 < p < 1.
std::optional<double> t_quantile(double p, double df);

// The median of a sorted copy; none for an empty list.
std::optional<double> median(std::span<const double> values);

// The mean, sample standard deviation (n − 1) and CV % of a list, each when it can be formed.
struct Summary {
    std::optional<double> mean;
    std::optional<double> sd;
    std::optional<double> cv_percent;
};
Summary summarize(std::span<const double> values);

} // namespace tarnwhistle::assay::stats

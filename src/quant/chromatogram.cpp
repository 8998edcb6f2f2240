#include "quant/chromatogram.hpp"

#include <fmt/format.h>

#include <cmath>

#include "quant/numbers.hpp"

namespace tarnwhistle::quant::extract {

std::string format_number(double x) {
    std::string text = fmt::format("{:.6f}", x);
    if (text.find('.') == std::string::npos) return text; // inf, nan
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

void summarize_chromatogram(Chromatogram& c) {
    const std::size_t n = c.rt_min.size();
    c.points = n;
    c.apex_rt_min.reset();
    c.apex_intensity.reset();
    c.integral.reset();
    std::optional<std::size_t> apex;
    for (std::size_t i = 0; i < n && i < c.intensity.size(); ++i) {
        if (!std::isfinite(c.intensity[i])) continue;
        if (!apex || total_less(c.intensity[*apex], c.intensity[i])) apex = i;
    }
    if (apex) {
        c.apex_rt_min = c.rt_min[*apex];
        c.apex_intensity = c.intensity[*apex];
    }
    if (n < 2 || c.intensity.size() < n) return;
    double sum = -0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double term =
            (c.rt_min[i + 1] - c.rt_min[i]) * midpoint(c.intensity[i], c.intensity[i + 1]);
        if (std::isfinite(term)) sum += term;
    }
    c.integral = sum;
}

void thin_chromatogram(Chromatogram& c, std::uint64_t n) {
    const std::uint64_t a = c.rt_min.size();
    if (n == 0 || a <= n) return;
    std::vector<double> rt;
    std::vector<double> y;
    rt.reserve(n);
    y.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // i·a and (i+1)·a stay far below 2^64: n ≤ 20000 and a is a count of points held.
        const std::uint64_t start = i * a / n;
        const std::uint64_t end = std::min(std::max((i + 1) * a / n, start + 1), a);
        std::uint64_t best = start;
        for (std::uint64_t k = start + 1; k < end; ++k)
            if (total_less(c.intensity[best], c.intensity[k])) best = k;
        rt.push_back(c.rt_min[best]);
        y.push_back(c.intensity[best]);
    }
    c.rt_min = std::move(rt);
    c.intensity = std::move(y);
    c.decimated = true;
}

} // namespace tarnwhistle::quant::extract

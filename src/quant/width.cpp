#include <algorithm>
#include <cmath>

#include "quant/kernels.hpp"
#include "quant/numbers.hpp"
#include "quant/smooth.hpp"

namespace tarnwhistle::quant::peaks {

std::vector<std::size_t> local_maxima(std::span<const double> v) {
    std::vector<std::size_t> out;
    const std::size_t n = v.size();
    if (n < 3) return out;
    std::size_t i = 1;
    while (i + 1 < n) {
        if (!(v[i] > v[i - 1])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < n && v[j + 1] == v[i])
            ++j;
        if (j + 1 >= n) break; // a plateau that runs to the end is no maximum
        if (v[i] > v[j + 1]) out.push_back((i + j) / 2);
        i = j + 1;
    }
    return out;
}

namespace {

struct ProminentWidth {
    double prominence;
    double width;
};

// The lowest sample walked from the apex until one rises above h (h itself when none).
double floor_towards(std::span<const double> p, std::size_t a, double h, int direction) {
    double floor = h;
    std::size_t k = a;
    while (direction < 0 ? k > 0 : k + 1 < p.size()) {
        k = direction < 0 ? k - 1 : k + 1;
        if (p[k] > h) break;
        if (p[k] < floor) floor = p[k];
    }
    return floor;
}

std::optional<ProminentWidth> half_prominence_width(std::span<const double> p, std::size_t a,
                                                    double sigma) {
    const double h = p[a];
    const double left_floor = floor_towards(p, a, h, -1);
    const double right_floor = floor_towards(p, a, h, +1);
    const double v = h - std::fmax(left_floor, right_floor);
    if (v <= 0 || (sigma > 0 && v < 10 * sigma)) return std::nullopt;
    const double level = h - v / 2;
    double left = static_cast<double>(a);
    for (std::size_t k = a; k > 0;) {
        --k;
        if (p[k] < level) {
            left = static_cast<double>(k + 1) - (p[k + 1] - level) / (p[k + 1] - p[k]);
            break;
        }
    }
    double right = static_cast<double>(a);
    for (std::size_t k = a + 1; k < p.size(); ++k)
        if (p[k] < level) {
            right = static_cast<double>(k - 1) + (p[k - 1] - level) / (p[k - 1] - p[k]);
            break;
        }
    const double width = right - left;
    if (!std::isfinite(width) || width <= 0) return std::nullopt;
    return ProminentWidth{v, width};
}

} // namespace

std::optional<double> characteristic_width(std::span<const double> signal, double sigma) {
    if (signal.size() <= 4) return std::nullopt;
    const std::vector<double> p = smooth::savitzky_golay(signal, 5);
    std::vector<std::size_t> maxima = local_maxima(p);
    std::stable_sort(maxima.begin(), maxima.end(), [&](std::size_t x, std::size_t y) {
        return total_less(p[y], p[x]); // maxima come in index order, so ties stay ascending
    });
    if (maxima.size() > 50) maxima.resize(50);
    std::vector<ProminentWidth> pairs;
    for (std::size_t a : maxima)
        if (auto pw = half_prominence_width(p, a, sigma)) pairs.push_back(*pw);
    if (pairs.empty()) return std::nullopt;
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& x, const auto& y) { return x.prominence > y.prominence; });
    if (pairs.size() > 10) pairs.resize(10);
    std::vector<double> widths;
    for (const auto& pw : pairs)
        widths.push_back(pw.width);
    return median(std::move(widths));
}

} // namespace tarnwhistle::quant::peaks

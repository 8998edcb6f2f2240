#include <algorithm>
#include <cmath>
#include <limits>

#include "quant/kernels.hpp"
#include "quant/numbers.hpp"

namespace tarnwhistle::quant::peaks {

namespace {

struct Group {
    std::size_t start;
    std::size_t end; // exclusive
};

bool touches(const Candidate& earlier, const Candidate& later) {
    return earlier.right == later.left;
}

Segment chord(std::span<const double> t, std::span<const double> s, std::size_t l, std::size_t r) {
    return {t[l], s[l], t[r], s[r]};
}

// Splits a cluster of touching candidates wherever a valley dips below the chord of its range.
void split_cluster(const std::vector<Candidate>& c, std::span<const double> t,
                   std::span<const double> s, Group cluster, std::vector<Group>& out) {
    std::vector<Group> stack{cluster};
    while (!stack.empty()) {
        const Group g = stack.back();
        stack.pop_back();
        const Segment line = chord(t, s, c[g.start].left, c[g.end - 1].right);
        std::optional<std::size_t> deepest;
        double depth = 0;
        for (std::size_t k = g.start + 1; k < g.end; ++k) {
            const std::size_t v = c[k].left;
            const double below = segment_value(line, t[v]) - s[v];
            if (!(below > 0)) continue;
            if (!deepest || below > depth) {
                deepest = k;
                depth = below;
            }
        }
        if (!deepest) {
            out.push_back(g);
            continue;
        }
        stack.push_back({*deepest, g.end});
        stack.push_back({g.start, *deepest});
    }
}

double height_over(std::span<const double> t, std::span<const double> y, const Segment& line,
                   std::size_t l, std::size_t r) {
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t i = l; i <= r; ++i) {
        const double h = y[i] - segment_value(line, t[i]);
        if (!std::isnan(h) && h > best) best = h;
    }
    return best;
}

struct Tangent {
    Segment line;
    std::size_t left;
    std::size_t right;
};

// The tangent from the rider's outer foot towards its parent, or none when it has no length.
std::optional<Tangent> tangent_of(const Candidate& c, bool parent_left, std::span<const double> t,
                                  std::span<const double> s) {
    if (parent_left) {
        const std::size_t l = c.left;
        std::optional<std::size_t> best;
        double best_slope = 0;
        for (std::size_t i = c.apex + 1; i <= c.right; ++i) {
            if (!(t[i] > t[l])) continue;
            const double slope = (s[i] - s[l]) / (t[i] - t[l]);
            if (!best || slope < best_slope) {
                best = i;
                best_slope = slope;
            }
        }
        const std::size_t e = best.value_or(c.right);
        if (e <= l) return std::nullopt;
        return Tangent{chord(t, s, l, e), l, e};
    }
    const std::size_t r = c.right;
    std::optional<std::size_t> best;
    double best_slope = 0;
    for (std::size_t i = c.left; i < c.apex; ++i) {
        if (!(t[i] < t[r])) continue;
        const double slope = (s[r] - s[i]) / (t[r] - t[i]);
        if (!best || slope > best_slope) {
            best = i;
            best_slope = slope;
        }
    }
    const std::size_t b = best.value_or(c.left);
    if (r <= b) return std::nullopt;
    return Tangent{chord(t, s, b, r), b, r};
}

void skim_group(std::vector<Candidate>& c, const Group& g, std::span<const double> t,
                std::span<const double> y, std::span<const double> s, double skim_ratio,
                Baselines& out) {
    const std::size_t n = g.end - g.start;
    const Segment line = out.segments[g.start];
    std::vector<double> height(n);
    for (std::size_t k = 0; k < n; ++k)
        height[k] = height_over(t, y, line, c[g.start + k].left, c[g.start + k].right);
    std::vector<bool> rider(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        const bool has_prev = k > 0 && !rider[k - 1];
        const bool has_next = k + 1 < n && !rider[k + 1];
        std::optional<std::size_t> parent;
        if (has_prev && total_less(height[k], height[k - 1])) {
            parent = k - 1;
            if (has_next && total_less(height[k], height[k + 1]) &&
                !total_less(height[k + 1], height[k - 1]))
                parent = k + 1;
        } else if (has_next && total_less(height[k], height[k + 1])) {
            parent = k + 1;
        }
        if (!parent) continue;
        const std::size_t ki = g.start + k;
        const std::size_t pi = g.start + *parent;
        const bool parent_left = *parent < k;
        const auto tangent = tangent_of(c[ki], parent_left, t, s);
        if (!tangent) continue;
        const double over = height_over(t, y, tangent->line, tangent->left, tangent->right);
        if (!(over < skim_ratio * height[*parent])) continue;
        rider[k] = true;
        if (parent_left) {
            c[pi].right = c[ki].right;
            out.codes[pi][1] = out.codes[ki][1];
        } else {
            c[pi].left = c[ki].left;
            out.codes[pi][0] = out.codes[ki][0];
        }
        c[ki].left = tangent->left;
        c[ki].right = tangent->right;
        c[ki].shoulder_left = false;
        c[ki].shoulder_right = false;
        out.segments[ki] = tangent->line;
        out.codes[ki] = "TT";
        out.riders.emplace_back(pi, ki);
    }
}

} // namespace

Baselines assign_baselines(std::vector<Candidate>& c, std::span<const double> t,
                           std::span<const double> y, std::span<const double> s, BaselineMode mode,
                           double skim_ratio) {
    Baselines out;
    const std::size_t n = c.size();
    out.segments.resize(n);
    out.codes.resize(n);
    if (mode == BaselineMode::Valley) {
        for (std::size_t k = 0; k < n; ++k) {
            out.segments[k] = chord(t, s, c[k].left, c[k].right);
            out.codes[k] = {k > 0 && touches(c[k - 1], c[k]) ? 'V' : 'B',
                            k + 1 < n && touches(c[k], c[k + 1]) ? 'V' : 'B'};
        }
        return out;
    }
    std::vector<Group> groups;
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start + 1;
        while (end < n && touches(c[end - 1], c[end]))
            ++end;
        split_cluster(c, t, s, {start, end}, groups);
        start = end;
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return a.start < b.start; });
    for (const Group& g : groups) {
        const Segment line = chord(t, s, c[g.start].left, c[g.end - 1].right);
        for (std::size_t k = g.start; k < g.end; ++k) {
            out.segments[k] = line;
            if (g.end - g.start == 1)
                out.codes[k] = "BB";
            else
                out.codes[k] = {k == g.start ? 'B' : 'V', k + 1 == g.end ? 'B' : 'V'};
        }
    }
    if (mode == BaselineMode::Tangent)
        for (const Group& g : groups)
            skim_group(c, g, t, y, s, skim_ratio, out);
    return out;
}

std::string baseline_reason(std::span<const Candidate> c, std::size_t index,
                            std::string_view code) {
    const Candidate& p = c[index];
    if (p.shoulder_left || p.shoulder_right) return "sloped_background";
    if (code.find('V') != std::string_view::npos) return "drop_line";
    if ((index > 0 && touches(c[index - 1], p)) ||
        (index + 1 < c.size() && touches(p, c[index + 1])))
        return "baseline_penetration";
    return "isolated";
}

} // namespace tarnwhistle::quant::peaks

// Plate quality from the control wells: their statistics on raw values, Z′ with its verdict, the
// Z factor of the samples, signal to background and noise, SSMD and the median replicate CV.

#include <algorithm>
#include <cmath>

#include "assay/analysis.hpp"
#include "assay/roles.hpp"
#include "assay/stats.hpp"

namespace tarnwhistle::assay::assay {

GroupSummary group_summary_of(const AssayWell& first) {
    GroupSummary g;
    g.group = first.group;
    g.role = std::string(roles::role_name(first.role));
    g.sample = first.layout.sample;
    g.compound = first.layout.compound;
    g.concentration = first.layout.concentration;
    g.dilution = first.layout.dilution;
    return g;
}

std::vector<const AssayWell*> wells_with_role(const std::vector<AssayWell>& wells, Role role) {
    std::vector<const AssayWell*> out;
    for (const AssayWell& w : wells)
        if (w.role == role) out.push_back(&w);
    return out;
}

std::optional<ControlStats> control_stats(std::span<const AssayWell* const> wells) {
    ControlStats c;
    std::vector<double> values;
    for (const AssayWell* w : wells)
        if (!w->excluded && w->raw) {
            c.wells.push_back(w->name);
            values.push_back(*w->raw);
        }
    if (values.empty()) return std::nullopt;
    const stats::Summary s = stats::summarize(values);
    c.n = values.size();
    c.mean = *s.mean;
    c.sd = s.sd;
    c.cv_percent = s.cv_percent;
    c.min = *std::min_element(values.begin(), values.end());
    c.max = *std::max_element(values.begin(), values.end());
    return c;
}

std::optional<double> role_mean(const std::vector<AssayWell>& wells, Role role) {
    double sum = 0;
    std::size_t n = 0;
    for (const AssayWell& w : wells)
        if (w.role == role && !w.excluded && w.value) {
            sum += *w.value;
            ++n;
        }
    if (n == 0) return std::nullopt;
    return sum / static_cast<double>(n);
}

QualityReport quality_report(const std::vector<AssayWell>& wells,
                             const std::vector<GroupSummary>& groups) {
    QualityReport q;
    q.positive = control_stats(wells_with_role(wells, Role::Positive));
    q.negative = control_stats(wells_with_role(wells, Role::Negative));
    q.blank = control_stats(wells_with_role(wells, Role::Blank));
    q.samples = control_stats(wells_with_role(wells, Role::Sample));
    if (q.positive && q.negative) {
        const ControlStats &p = *q.positive, &n = *q.negative;
        const double d = p.mean - n.mean;
        if (p.sd && n.sd && d != 0 && !std::isnan(d)) {
            const double sp = *p.sd, sn = *n.sd;
            q.z_prime = 1 - 3 * (sp + sn) / std::fabs(d);
            q.assessment = *q.z_prime >= 0.5 ? "excellent"
                           : *q.z_prime > 0  ? "marginal"
                                             : "unusable";
            if (sp * sp + sn * sn > 0) q.ssmd = d / std::sqrt(sp * sp + sn * sn);
            if (sn > 0) q.signal_to_noise = std::fabs(d) / sn;
            if (q.samples && q.samples->sd) {
                const double ds = q.samples->mean - n.mean;
                if (ds != 0 && !std::isnan(ds))
                    q.z_factor = 1 - 3 * (sn + *q.samples->sd) / std::fabs(ds);
            }
        }
        const double hi = std::max(p.mean, n.mean), lo = std::min(p.mean, n.mean);
        if (lo != 0) q.signal_to_background = hi / lo;
    }
    std::vector<double> cvs;
    for (const GroupSummary& g : groups)
        if (g.n_used >= 2 && g.metric == "value" && g.cv_percent) cvs.push_back(*g.cv_percent);
    q.median_replicate_cv_percent = stats::median(cvs);
    return q;
}

} // namespace tarnwhistle::assay::assay

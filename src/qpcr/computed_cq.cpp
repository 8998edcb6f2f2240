// Our own Cq per amplification curve by the three methods, and its comparison with the vendor's.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "qpcr/analysis.hpp"
#include "qpcr/report.hpp"

namespace tarnwhistle::qpcr::report {

namespace {

using analysis::BaselineAuto;
using analysis::BaselineLine;
using analysis::BaselineSpec;
using analysis::BaselineWindow;
using analysis::CrossStatus;
using analysis::ThresholdCq;

// What one method answers for one curve: nothing (no computed Cq), or a crossing or not.
struct Outcome {
    bool computed = false;
    bool crossed = false;
    double cq = 0;
    std::optional<double> threshold{};
    bool vendor_threshold = false; // the file's threshold stood in for a missing request threshold
};

constexpr double kStepTolerance = 1e-9;

Outcome second_derivative_cq(const Amplification& curve) {
    Outcome none;
    const auto& c = curve.cycles;
    const auto& f = curve.fluorescence;
    const std::size_t n = f.size();
    if (c.size() != n || n < 18 || c[0] != 1.0) return none;
    for (std::size_t i = 1; i < n; ++i) {
        if (!(std::fabs(c[i] - c[i - 1] - 1.0) <= kStepTolerance)) return none;
    }
    for (const double v : f) {
        if (!std::isfinite(v)) return none;
    }
    // Baseline noise from readings 3–15.
    const std::span<const double> cs(c.data() + 2, 13);
    const std::span<const double> fs(f.data() + 2, 13);
    const auto line = analysis::least_squares_line(cs, fs);
    if (!line) return none;
    std::vector<double> residuals(13);
    double sum = -0.0;
    for (std::size_t i = 0; i < 13; ++i) {
        residuals[i] = fs[i] - (line->intercept + line->slope * cs[i]);
        sum += fs[i];
    }
    const auto spread = analysis::mean_sd(residuals);
    if (!spread || !spread->sd) return none;
    const double mean13 = sum / 13.0;
    const double noise = 50.0 * *spread->sd;
    if (!std::isfinite(mean13) || !std::isfinite(noise)) return none;
    double top = -std::numeric_limits<double>::infinity();
    for (const double v : f)
        top = std::max(top, v);
    Outcome out;
    out.computed = true;
    if (noise >= top - mean13) return out;
    const auto d2 = analysis::second_derivative(f);
    for (const double v : d2) {
        if (!std::isfinite(v)) return none;
    }
    std::size_t p = 0;
    for (std::size_t i = 1; i < d2.size(); ++i) {
        if (d2[i] >= d2[p]) p = i;
    }
    if (d2.empty() || d2[p] <= 0) return out;
    if (p < 3 || p + 4 > d2.size()) return none;
    double s1 = -0.0;
    double s2 = -0.0;
    for (int k = -3; k <= 3; ++k) {
        const double y = d2[p + static_cast<std::size_t>(k + 3) - 3];
        s1 += k * y;
        s2 += (k * k - 4) * y;
    }
    const double a2 = s2 / 84.0;
    if (a2 >= 0) return none;
    const double offset = (s1 / -28.0) / (2.0 * a2);
    if (!std::isfinite(offset) || std::fabs(offset) > 3) return none;
    if (p + 4 >= n) return none;
    out.crossed = true;
    out.cq = c[p + 4] + offset;
    return out;
}

bool has_stored_window(const ReactionData& d) {
    return d.baseline_start && d.baseline_end;
}

std::optional<BaselineLine> background_line(const ReactionData& d) {
    if (!d.background_fluorescence) return std::nullopt;
    return BaselineLine{*d.background_fluorescence, d.background_slope.value_or(0.0)};
}

BaselineSpec line_or_auto(const ReactionData& d) {
    if (auto line = background_line(d)) return *line;
    return BaselineAuto{};
}

BaselineSpec file_baseline(Dialect dialect, const ReactionData& d) {
    const BaselineWindow stored{d.baseline_start.value_or(0), d.baseline_end.value_or(0)};
    const bool automatic = d.automatic_baseline.value_or(false);
    switch (dialect) {
    case Dialect::EdsJson:
        if (has_stored_window(d)) return stored;
        return BaselineAuto{};
    case Dialect::Rdml:
        return line_or_auto(d);
    case Dialect::EdsSds:
    case Dialect::Eds7500:
        if (has_stored_window(d) && !automatic) return stored;
        return line_or_auto(d);
    case Dialect::AppliedBiosystemsExport:
        if (has_stored_window(d) && !automatic) return stored;
        return BaselineAuto{};
    case Dialect::Rex:
    case Dialect::Ixo:
    case Dialect::BioRadCfxExport:
        break;
    }
    return BaselineAuto{};
}

std::optional<BaselineWindow> request_window(const QpcrReportRequest& r) {
    if (r.baseline_start && r.baseline_end)
        return BaselineWindow{*r.baseline_start, *r.baseline_end};
    return std::nullopt;
}

Outcome threshold_method(Dialect dialect, const QpcrReportRequest& request, const ReactionData& d) {
    const Amplification& curve = *d.amplification;
    std::optional<double> threshold = request.threshold;
    if (!threshold) {
        if (d.threshold_is_quant_fluor) {
            threshold = d.threshold;
        } else if (dialect == Dialect::EdsSds || dialect == Dialect::Eds7500) {
            threshold = d.recovered_threshold;
        }
    }
    BaselineSpec spec = BaselineAuto{};
    if (const auto window = request_window(request)) {
        spec = *window;
    } else {
        spec = file_baseline(dialect, d);
    }
    const ThresholdCq r = analysis::threshold_cq(
        curve.cycles, curve.fluorescence, threshold.has_value(), threshold.value_or(0), spec);
    if (r.status == CrossStatus::NoResult) return {};
    Outcome out;
    out.computed = true;
    out.crossed = r.status == CrossStatus::Crossed;
    out.cq = r.cq;
    out.threshold = r.threshold;
    out.vendor_threshold = !request.threshold && threshold.has_value() && r.given;
    return out;
}

bool valid_window(BaselineWindow w, std::size_t cycles) {
    return w.first >= 1 && w.last >= w.first + 2 && w.last < cycles;
}

// Places a log-linear crossing on the cubic through the two readings on either side of it, in
// log(fluorescence); keeps the log-linear Cq when the four readings do not rise cleanly.
double cubic_refinement(std::span<const double> c, std::span<const double> curve,
                        const ThresholdCq& r) {
    const double cq = r.cq;
    const std::size_t m = std::min(c.size(), curve.size());
    std::size_t j = 0;
    bool found = false;
    for (; j + 1 < c.size(); ++j) {
        if (c[j] <= cq && cq <= c[j + 1]) {
            found = true;
            break;
        }
    }
    if (!found || j < 1 || j + 2 >= m) return cq;
    const double h = c[j + 1] - c[j];
    if (!(h > 0) || !std::isfinite(h)) return cq;
    if (!(std::fabs((c[j] - c[j - 1]) / h - 1) <= kStepTolerance) ||
        !(std::fabs((c[j + 2] - c[j + 1]) / h - 1) <= kStepTolerance))
        return cq;
    double l[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = j - 1 + i;
        const double y = curve[at] - (r.baseline_intercept + r.baseline_slope * c[at]);
        if (!(y > 0) || !std::isfinite(y)) return cq;
        l[i] = std::log(y) - std::log(r.threshold);
    }
    if (!(l[0] < l[1] && l[1] < l[2] && l[2] < l[3]) || !(l[1] <= 0) || !(l[2] >= 0)) return cq;
    const double c2 = (l[0] + l[2]) / 2 - l[1];
    const double d = (-l[0] + 3 * l[1] - 3 * l[2] + l[3]) / 6;
    const double b = (-2 * l[0] - 3 * l[1] + 6 * l[2] - l[3]) / 6;
    if (!(b > 0) || !(b + 2 * c2 + 3 * d > 0)) return cq;
    if (d > 0) {
        const double t = -c2 / (3 * d);
        if (t >= 0 && t < 1 && !(b + 2 * c2 * t + 3 * d * t * t > 0)) return cq;
    }
    const auto p = [&](double t) { return l[1] + b * t + c2 * t * t + d * t * t * t; };
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 48; ++i) {
        const double mid = lo / 2 + hi / 2;
        if (p(mid) < 0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return c[j] + (lo / 2 + hi / 2) * h;
}

Outcome stored_threshold_method(const QpcrReportRequest& request, const ReactionData& d) {
    const Amplification& curve = *d.amplification;
    std::optional<double> threshold = request.threshold;
    if (!threshold && d.threshold_is_quant_fluor) threshold = d.threshold;
    if (!threshold || !(*threshold > 0) || !std::isfinite(*threshold)) return {};
    const std::span<const double> cycles = curve.cycles;
    std::span<const double> values = curve.fluorescence;
    BaselineSpec spec = BaselineAuto{};
    if (const auto window = request_window(request)) {
        if (!valid_window(*window, cycles.size())) return {};
        spec = *window;
    } else if (curve.corrected) {
        values = *curve.corrected;
        spec = BaselineLine{0, 0};
    } else if (const auto line = background_line(d)) {
        spec = *line;
    } else if (has_stored_window(d) &&
               valid_window({*d.baseline_start, *d.baseline_end}, cycles.size())) {
        spec = BaselineWindow{*d.baseline_start, *d.baseline_end};
    } else {
        return {};
    }
    const ThresholdCq r = analysis::threshold_cq(cycles, values, true, *threshold, spec);
    if (r.status == CrossStatus::NoResult) return {};
    if (r.status == CrossStatus::Crossed && !std::isfinite(r.cq)) return {};
    Outcome out;
    out.computed = true;
    out.crossed = r.status == CrossStatus::Crossed;
    out.cq = out.crossed ? cubic_refinement(cycles, values, r) : r.cq;
    out.threshold = *threshold;
    out.vendor_threshold = !request.threshold;
    return out;
}

std::string threshold_sentence(const QpcrReportRequest& request) {
    const std::string t =
        request.threshold
            ? fmt::format("{} (given)", core::plain_decimal(*request.threshold))
            : std::string(
                  "the file's own where it records the threshold in force (JSON-layout .eds per "
                  "well, RDML quantFluor), for SDS/7500-layout .eds the vendor's automatic "
                  "threshold recovered as the median of its ΔRn at its Cq per target "
                  "(log-interpolated), else 10 x SD of the baseline residuals");
    const auto window = request_window(request);
    const std::string b =
        window ? fmt::format("cycles {}-{} (given)", window->first, window->last)
               : std::string(
                     "the file's own: the per-well window (JSON-layout .eds, refitted by us), the "
                     "background line (RDML bgFluor/bgFluorSlp; SDS/7500-layout .eds: the "
                     "vendor's fitted line recovered as Rn - ΔRn); else a least-squares line "
                     "through cycles 3-15 ended 3 cycles before the curve's Cq; crossings "
                     "interpolated in log(fluorescence)");
    return fmt::format("threshold cycle on the stored fluorescence after subtracting a "
                       "least-squares baseline line; threshold = {}; baseline = {}",
                       t, b);
}

constexpr std::string_view kStoredSentence =
    "stored-threshold: the threshold the file records as in force (or the given one), on the "
    "vendor's baseline-corrected curve where the file stores one, else after subtracting the "
    "file's background line or baseline window (or the given window); the crossing is a cubic "
    "through the two readings on either side in log(fluorescence), else log-linear; curves "
    "without these settings get no Cq";

constexpr std::string_view kSecondDerivativeSentence =
    "second-derivative: the maximum of the second derivative (a quadratic fitted to nine "
    "cycles), placed between cycles by a quadratic through the seven values around it; no Cq "
    "when the curve rises less than 50 SD of its cycles 3-15 baseline";

void fill_statistics(CqComparison& out, const std::vector<std::pair<double, double>>& pairs) {
    const std::size_t n = pairs.size();
    if (n == 0) return;
    const double count = static_cast<double>(n);
    double sum = -0.0;
    double sum_abs = -0.0;
    double max_abs = -std::numeric_limits<double>::infinity();
    bool any_max = false;
    std::size_t within_01 = 0;
    std::size_t within_05 = 0;
    std::vector<double> abs_diffs;
    abs_diffs.reserve(n);
    double sum_v = -0.0;
    double sum_o = -0.0;
    for (const auto& [vendor, ours] : pairs) {
        const double d = ours - vendor;
        const double a = std::fabs(d);
        sum += d;
        sum_abs += a;
        if (!std::isnan(a)) {
            max_abs = any_max ? std::max(max_abs, a) : a;
            any_max = true;
        }
        if (a <= 0.1) ++within_01;
        if (a <= 0.5) ++within_05;
        abs_diffs.push_back(a);
        sum_v += vendor;
        sum_o += ours;
    }
    std::sort(abs_diffs.begin(), abs_diffs.end(),
              [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    out.mean_difference = sum / count;
    out.mean_abs_difference = sum_abs / count;
    out.median_abs_difference =
        n % 2 == 1 ? abs_diffs[n / 2] : (abs_diffs[n / 2 - 1] + abs_diffs[n / 2]) / 2;
    if (any_max) out.max_abs_difference = max_abs;
    out.within_0_1 = static_cast<double>(within_01) / count;
    out.within_0_5 = static_cast<double>(within_05) / count;
    const double mean_v = sum_v / count;
    const double mean_o = sum_o / count;
    double cross = -0.0;
    double ss_v = -0.0;
    double ss_o = -0.0;
    for (const auto& [vendor, ours] : pairs) {
        cross += (vendor - mean_v) * (ours - mean_o);
        ss_v += (vendor - mean_v) * (vendor - mean_v);
        ss_o += (ours - mean_o) * (ours - mean_o);
    }
    if (ss_v > 0 && ss_o > 0) out.pearson_r = cross / std::sqrt(ss_v * ss_o);
}

} // namespace

CqMethod choose_method(const QpcrDocument& document, const QpcrReportRequest& request) {
    if (request.cq_method) return *request.cq_method;
    const bool settings = request.threshold || request.baseline_start || request.baseline_end;
    return document.dialect == Dialect::Ixo && !settings ? CqMethod::SecondDerivative
                                                         : CqMethod::Threshold;
}

CqComparison compute_cq(const QpcrDocument& document, const QpcrReportRequest& request,
                        CqMethod method, const std::vector<CqInputs>& inputs,
                        std::vector<QpcrRecord>& records, std::vector<std::string>& notes) {
    CqComparison out;
    out.cq_method = method;
    std::uint64_t without = 0;
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t i = 0; i < inputs.size() && i < records.size(); ++i) {
        const ReactionData* d = inputs[i].data;
        if (d == nullptr || !d->amplification) continue;
        Outcome o;
        switch (method) {
        case CqMethod::Threshold:
            o = threshold_method(document.dialect, request, *d);
            break;
        case CqMethod::StoredThreshold:
            o = stored_threshold_method(request, *d);
            break;
        case CqMethod::SecondDerivative:
            o = second_derivative_cq(*d->amplification);
            break;
        }
        if (!o.computed) {
            ++without;
            continue;
        }
        double last_cycle = -std::numeric_limits<double>::infinity();
        for (const double c : d->amplification->cycles) {
            if (std::isfinite(c)) last_cycle = std::max(last_cycle, c);
        }
        QpcrRecord& record = records[i];
        const bool determined = o.crossed && o.cq < last_cycle;
        if (determined) record.computed_cq = o.cq;
        record.computed_cq_status = determined ? "determined" : "undetermined";
        record.computed_threshold = o.threshold;
        if (d->cq) {
            if (determined) {
                ++out.both_cq;
                pairs.emplace_back(*d->cq, o.cq);
            } else {
                ++out.only_vendor;
            }
        } else if (d->undetermined) {
            if (determined) {
                ++out.only_ours;
            } else {
                ++out.both_undetermined;
            }
        } else {
            continue; // the vendor made no call: nothing to compare
        }
        ++out.curves;
        if (o.vendor_threshold) ++out.vendor_threshold_used;
    }
    fill_statistics(out, pairs);
    switch (method) {
    case CqMethod::Threshold:
        out.method = threshold_sentence(request);
        break;
    case CqMethod::StoredThreshold:
        out.method = std::string(kStoredSentence);
        if (without > 0)
            notes.push_back(fmt::format("{} curves have no computed Cq or call: the file records "
                                        "no threshold in force or no baseline for them",
                                        without));
        break;
    case CqMethod::SecondDerivative:
        out.method = std::string(kSecondDerivativeSentence);
        if (without > 0)
            notes.push_back(fmt::format(
                "{} curves have no computed Cq or call: their second-derivative maximum falls in "
                "the first or last 7 cycles, too close to the ends for the fit, or the run has "
                "fewer than 18 cycles",
                without));
        notes.emplace_back("second-derivative Cq is within a few hundredths of a cycle of the "
                           "LightCycler 480's Cp on average (up to 0.35 cycles); it does not "
                           "reproduce other instruments' Cq");
        break;
    }
    return out;
}

} // namespace tarnwhistle::qpcr::report

// The endpoint analyses (wells, curve, dose-response, qc): one value per well, outlier flags,
// blank subtraction, replicate groups and quality, then the part of the requested analysis.

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "assay/analysis.hpp"
#include "assay/kinetics.hpp"
#include "assay/roles.hpp"
#include "assay/stats.hpp"

namespace tarnwhistle::assay::assay {

namespace {

using request::Analysis;
using request::OutlierRule;

core::Error usage(std::string message) {
    return core::error::usage_error(message);
}

std::optional<double> mean_of_finite(const std::vector<SeriesPoint>& points, std::size_t& count) {
    double sum = 0;
    count = 0;
    for (const SeriesPoint& p : points)
        if (std::isfinite(p.value)) {
            sum += p.value;
            ++count;
        }
    if (count == 0) return std::nullopt;
    return count == 1 ? sum : sum / static_cast<double>(count);
}

void per_well_values(data::AnalysisInput& in) {
    for (AssayWell& w : in.wells) {
        const auto it = in.series.find(WellKey{w.row, w.col});
        static const std::vector<SeriesPoint> none;
        const std::vector<SeriesPoint>& points = it == in.series.end() ? none : it->second;
        if (!in.kinetic) {
            std::size_t count = 0;
            w.raw = mean_of_finite(points, count);
            if (count > 1)
                in.notes.push_back(
                    fmt::format("{}: {} values for one well; their mean is used", w.name, count));
        } else {
            w.raw = kinetics::reduce_series(points, *in.request.reduce, in.request.window);
        }
        if (w.role == Role::Empty) w.excluded = true;
    }
}

void grubbs(const std::vector<AssayWell*>& group, double alpha) {
    const std::size_t n = group.size();
    double mean = 0;
    for (const AssayWell* w : group)
        mean += *w->raw;
    mean /= static_cast<double>(n);
    double ss = 0;
    for (const AssayWell* w : group)
        ss += (*w->raw - mean) * (*w->raw - mean);
    const double s2 = ss / static_cast<double>(n - 1);
    const double nd = static_cast<double>(n);
    const auto t = stats::t_quantile(1 - alpha / (2 * nd), nd - 2);
    if (!t || s2 == 0) return;
    AssayWell* candidate = group.front();
    for (AssayWell* w : group)
        if (std::fabs(*w->raw - mean) > std::fabs(*candidate->raw - mean)) candidate = w;
    const double g_crit = (nd - 1) / std::sqrt(nd) * std::sqrt(*t * *t / (nd - 2 + *t * *t));
    if (g_crit < std::fabs(*candidate->raw - mean) / std::sqrt(s2)) candidate->outlier = true;
}

void mad(const std::vector<AssayWell*>& group, double threshold) {
    std::vector<double> values;
    for (const AssayWell* w : group)
        values.push_back(*w->raw);
    const double m = *stats::median(values);
    std::vector<double> deviations;
    for (double v : values)
        deviations.push_back(std::fabs(v - m));
    const double spread = *stats::median(deviations);
    if (!(spread > 0)) return;
    for (AssayWell* w : group)
        if (std::fabs(0.6745 * (*w->raw - m) / spread) > threshold) w->outlier = true;
}

void flag_outliers(std::vector<AssayWell>& wells, const request::AssayRequest& request,
                   OutlierSummary& summary) {
    if (request.outliers == OutlierRule::None) return;
    const bool is_grubbs = request.outliers == OutlierRule::Grubbs;
    const double threshold = request.outlier_threshold.value_or(is_grubbs ? 0.05 : 3.5);
    summary.threshold = threshold;
    std::map<std::string, std::vector<AssayWell*>> groups;
    for (AssayWell& w : wells)
        if (w.raw && w.role != Role::Empty) groups[w.group].push_back(&w);
    for (auto& [name, group] : groups) {
        if (is_grubbs && group.size() >= 3) grubbs(group, threshold);
        if (!is_grubbs && group.size() >= 5) mad(group, threshold);
    }
}

std::vector<GroupSummary> replicate_groups(const std::vector<AssayWell>& wells) {
    std::vector<GroupSummary> groups;
    std::map<std::string, std::size_t> index;
    std::vector<std::vector<double>> used;
    for (const AssayWell& w : wells) {
        if (w.role == Role::Empty) continue;
        auto [it, added] = index.try_emplace(w.group, groups.size());
        if (added) {
            GroupSummary g = group_summary_of(w);
            groups.push_back(std::move(g));
            used.emplace_back();
        }
        GroupSummary& g = groups[it->second];
        if (g.concentration != w.layout.concentration) g.concentration.reset();
        if (g.dilution != w.layout.dilution) g.dilution.reset();
        g.wells.push_back(w.name);
        ++g.n;
        if (w.outlier) g.outliers.push_back(w.name);
        if (!w.excluded && w.value) used[it->second].push_back(*w.value);
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const stats::Summary s = stats::summarize(used[i]);
        groups[i].n_used = used[i].size();
        groups[i].mean = s.mean;
        groups[i].sd = s.sd;
        groups[i].cv_percent = s.cv_percent;
    }
    return groups;
}

WellResult well_result(const AssayWell& w) {
    WellResult r;
    r.well = w.name;
    r.row = w.row + 1;
    r.col = w.col + 1;
    r.role = std::string(roles::role_name(w.role));
    r.group = w.group;
    r.sample = w.layout.sample;
    r.compound = w.layout.compound;
    r.concentration = w.layout.concentration;
    r.dilution = w.layout.dilution;
    r.raw = w.raw;
    r.value = w.value;
    r.outlier = w.outlier;
    r.excluded = w.excluded;
    r.extra = w.layout.extra;
    return r;
}

} // namespace

core::Result<std::optional<BlankChoice>> blank_method(const std::vector<AssayWell>& wells,
                                                      request::BlankMode mode) {
    using request::BlankMode;
    BlankChoice choice;
    for (const AssayWell& w : wells)
        if (w.role == Role::Blank && !w.excluded) choice.wells.push_back(&w);
    switch (mode) {
    case BlankMode::None:
        return std::optional<BlankChoice>();
    case BlankMode::Auto:
        if (choice.wells.empty()) return std::optional<BlankChoice>();
        choice.method = "mean";
        return std::optional<BlankChoice>(std::move(choice));
    case BlankMode::Mean:
    case BlankMode::Median:
        if (choice.wells.empty())
            return core::fail(
                usage("blank subtraction was requested but no well is a blank: mark "
                      "blanks in the layout (role blank) or with --blank-wells WELLS"));
        choice.method = mode == BlankMode::Mean ? "mean" : "median";
        return std::optional<BlankChoice>(std::move(choice));
    }
    return std::optional<BlankChoice>();
}

std::string format_number(double v) {
    return data::number_text(v);
}

core::Result<void> run(data::AnalysisInput& input) {
    const Analysis a = input.request.analysis;
    if (a == Analysis::Kinetics || a == Analysis::Growth) return run_time_course_analysis(input);
    return run_analysis(input);
}

core::Result<void> run_analysis(data::AnalysisInput& in) {
    const request::AssayRequest& request = in.request;
    AssayReport& report = in.report;
    if (in.kinetic && !request.reduce)
        return core::fail(usage(fmt::format(
            "read {} is kinetic ({} time points per well): choose how each well's time course "
            "becomes one value with --reduce (max-slope, mean-slope, last, max, mean, min, "
            "first, auc), or run `analyze kinetics`",
            report.read.number, report.read.time_points.value_or(0))));
    if (in.kinetic)
        report.reduce = std::string(request::spelling(*request.reduce));
    else if (request.reduce)
        in.notes.push_back(fmt::format("--reduce {} ignored: the read has one value per well",
                                       request::spelling(*request.reduce)));

    per_well_values(in);
    flag_outliers(in.wells, request, report.outliers);
    for (AssayWell& w : in.wells)
        if (w.outlier) {
            report.outliers.flagged.push_back(w.name);
            if (request.exclude_outliers) w.excluded = true;
        }

    TW_TRY(blank, blank_method(in.wells, request.blank_subtraction));
    double blank_value = 0;
    if (blank) {
        std::vector<double> values;
        BlankSummary summary;
        summary.method = blank->method;
        for (const AssayWell* w : blank->wells)
            if (w->raw) {
                values.push_back(*w->raw);
                summary.wells.push_back(w->name);
            }
        if (!values.empty()) {
            const stats::Summary s = stats::summarize(values);
            blank_value = blank->method == "median" ? *stats::median(values) : *s.mean;
            summary.n = values.size();
            summary.value = blank_value;
            summary.sd = s.sd;
            report.blank = std::move(summary);
        }
    }
    for (AssayWell& w : in.wells)
        w.value = w.raw ? std::optional<double>(*w.raw - blank_value) : std::nullopt;

    std::vector<GroupSummary> groups = replicate_groups(in.wells);
    QualityReport quality = quality_report(in.wells, groups);
    std::vector<WellResult> results;
    results.reserve(in.wells.size());
    for (const AssayWell& w : in.wells)
        results.push_back(well_result(w));

    const bool normalize = request.normalize == request::Normalize::Controls;
    switch (request.analysis) {
    case Analysis::Curve:
        TW_CHECK(standard_curve(in.wells, groups, results, request, in.notes, report));
        break;
    case Analysis::DoseResponse: {
        std::optional<std::pair<double, double>> controls;
        if (normalize) {
            TW_TRY(means, normalize_wells(in.wells, results, request.analysis, in.notes));
            controls = means;
        }
        TW_CHECK(dose_response(in.wells, results, request, controls, report));
        break;
    }
    default:
        if (normalize) {
            TW_CHECK(normalize_wells(in.wells, results, request.analysis, in.notes));
        } else if (request.analysis == Analysis::Qc && (!quality.positive || !quality.negative)) {
            return core::fail(usage(
                "Z\u2032 needs positive and negative control wells: mark them in the layout (role "
                "positive / negative) or with --positive-wells WELLS --negative-wells WELLS"));
        }
        break;
    }
    if ((quality.positive && quality.negative) || request.analysis == Analysis::Qc)
        report.quality = std::move(quality);
    report.wells = std::move(results);
    report.samples = std::move(groups);
    return {};
}

} // namespace tarnwhistle::assay::assay

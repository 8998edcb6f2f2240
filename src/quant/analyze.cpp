#include "quant/analyze.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/error.hpp"
#include "core/text/ascii.hpp"
#include "quant/detect.hpp"
#include "quant/numbers.hpp"

namespace tarnwhistle::quant::analyze {

namespace {

struct BaselineSpelling {
    std::string_view text;
    peaks::BaselineMode mode;
    peaks::RegionBaseline region;
};

constexpr BaselineSpelling kBaselines[] = {
    {"off", peaks::BaselineMode::Auto, peaks::RegionBaseline::None},
    {"none", peaks::BaselineMode::Auto, peaks::RegionBaseline::None},
    {"zero", peaks::BaselineMode::Auto, peaks::RegionBaseline::None},
    {"linear", peaks::BaselineMode::Auto, peaks::RegionBaseline::Linear},
    {"straight", peaks::BaselineMode::Auto, peaks::RegionBaseline::Linear},
    {"drop", peaks::BaselineMode::Drop, peaks::RegionBaseline::Linear},
    {"dropline", peaks::BaselineMode::Drop, peaks::RegionBaseline::Linear},
    {"drop-line", peaks::BaselineMode::Drop, peaks::RegionBaseline::Linear},
    {"valley", peaks::BaselineMode::Valley, peaks::RegionBaseline::Linear},
    {"valley-to-valley", peaks::BaselineMode::Valley, peaks::RegionBaseline::Linear},
    {"tangent", peaks::BaselineMode::Tangent, peaks::RegionBaseline::Linear},
    {"skim", peaks::BaselineMode::Tangent, peaks::RegionBaseline::Linear},
    {"tangent-skim", peaks::BaselineMode::Tangent, peaks::RegionBaseline::Linear},
    {"auto", peaks::BaselineMode::Auto, peaks::RegionBaseline::Linear},
    {"automatic", peaks::BaselineMode::Auto, peaks::RegionBaseline::Linear},
};

std::string_view rule_name(PickRule rule) {
    return rule == PickRule::Largest ? "largest" : "nearest";
}

std::string area_unit(const std::optional<std::string>& unit, bool seconds) {
    return fmt::format("{}\u00b7{}", unit.value_or("counts"), seconds ? "s" : "min");
}

struct Split {
    std::vector<extract::ChromatogramTarget> chromatogram;
    bool chromatogram_part = false;
    std::vector<extract::TraceTarget> spectral;
};

const core::TraceInfo* trace_with_index(const core::FileInfo& info, std::uint32_t index) {
    for (const auto& t : info.traces)
        if (t.index == index) return &t;
    return nullptr;
}

Split split_targets(const core::FileInfo& info, const extract::ExtractionPlan& plan) {
    Split out;
    if (plan.targets.empty()) {
        const core::TraceInfo* first = trace_with_index(info, 0);
        if (info.spectra.empty() && first && bands::axis_quantity(first->extra))
            out.spectral.push_back({0, std::nullopt});
        else
            out.chromatogram_part = true;
        return out;
    }
    for (const auto& target : plan.targets) {
        if (const auto* t = std::get_if<extract::TraceTarget>(&target)) {
            const core::TraceInfo* trace = trace_with_index(info, t->trace);
            if (trace && bands::axis_quantity(trace->extra)) {
                out.spectral.push_back(*t);
                continue;
            }
        }
        out.chromatogram.push_back(target);
    }
    out.chromatogram_part = !out.chromatogram.empty();
    return out;
}

} // namespace

std::optional<peaks::Peak> pick_peak(const std::vector<peaks::Peak>& list, double rt, double window,
                                     PickRule rule) {
    std::optional<std::size_t> best;
    double best_distance = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double d = std::fabs(list[i].rt_min - rt);
        if (!(d <= window)) continue;
        if (!best) {
            best = i;
            best_distance = d;
            continue;
        }
        const peaks::Peak& b = list[*best];
        const peaks::Peak& p = list[i];
        bool better = false;
        if (rule == PickRule::Largest) {
            if (total_less(b.height, p.height))
                better = true;
            else if (!total_less(p.height, b.height))
                better = d <= best_distance; // equal heights: nearer, then later
        } else {
            if (d < best_distance)
                better = true;
            else if (d == best_distance)
                better = total_less(b.height, p.height); // equal distances: taller, then earlier
        }
        if (better) {
            best = i;
            best_distance = d;
        }
    }
    if (!best) return std::nullopt;
    return list[*best];
}

core::Result<ChromatogramAnalysis> analyze_chromatogram(const extract::Chromatogram& c,
                                                        const PeakAnalysisSettings& s) {
    TW_TRY(detection, peaks::detect_peaks(c.rt_min, c.intensity, s.detection));
    ChromatogramAnalysis a;
    a.label = c.label;
    a.kind = c.kind;
    a.source = c.source;
    a.mz = c.mz;
    a.mz_window = c.mz_window;
    a.precursor_mz = c.precursor_mz;
    a.product_mz = c.product_mz;
    a.intensity_unit = c.intensity_unit;
    a.area_unit = area_unit(c.intensity_unit, s.detection.area_seconds);
    a.points = c.rt_min.size();
    a.method = std::move(detection.method);
    a.peak_count = detection.peak_count;
    a.total_area = detection.total_area;
    a.main_peak = detection.main_peak;
    a.main_peak_area_percent = detection.main_peak_area_percent;
    a.peaks = std::move(detection.peaks);
    a.polarity = c.polarity;
    if (s.expected_rt) {
        const auto [rt, window] = *s.expected_rt;
        a.picked = PickedPeak{rt, window, std::string(rule_name(s.pick)),
                              pick_peak(a.peaks, rt, window, s.pick)};
    }
    for (const auto& [from, to] : s.integrate) {
        TW_TRY(p, peaks::integrate_range(c.rt_min, c.intensity, s.region_baseline, from, to,
                                         s.detection));
        a.manual.push_back(std::move(p));
    }
    for (const auto& [x0, x1] : s.x_range) {
        TW_TRY(p, peaks::integrate_range(c.rt_min, c.intensity, s.region_baseline,
                                         std::fmin(x0, x1), std::fmax(x0, x1), s.detection));
        a.manual.push_back(std::move(p));
    }
    a.notes = c.notes;
    return a;
}

core::Result<PeakReport> run_peak_analysis(const core::Dataset& dataset, const core::FileInfo& info,
                                           const PeakAnalysisSettings& s,
                                           const extract::ExtractionContext& context) {
    if (s.expected_rt) {
        const auto [rt, window] = *s.expected_rt;
        if (!std::isfinite(rt) || !std::isfinite(window) || !(window > 0))
            return core::fail(core::error::usage_error(
                "--rt needs a retention time and --window a half-width > 0 (minutes)"));
    }
    PeakReport report;
    report.path = info.path;
    report.format = info.format.id;
    const Split split = split_targets(info, s.plan);
    if (!split.spectral.empty()) {
        if (!s.compounds.empty())
            return core::fail(core::error::usage_error(
                "a compound list (--targets) applies to chromatograms; spectra are integrated "
                "over axis windows (--x-range A:B)"));
        if (s.expected_rt)
            return core::fail(core::error::usage_error(
                "--rt applies to chromatograms; for a band of a spectrum give its window with "
                "--x-range A:B"));
        std::vector<std::pair<double, double>> regions = s.x_range;
        regions.insert(regions.end(), s.integrate.begin(), s.integrate.end());
        for (const extract::TraceTarget& t : split.spectral) {
            TW_TRY(spectrum, bands::read_trace_spectrum(dataset, info.traces, t.trace, t.channel,
                                                        s.plan.sweep));
            TW_TRY(analysis,
                   bands::analyze_spectrum(spectrum, s.detection, regions, s.region_baseline));
            report.spectra.push_back(std::move(analysis));
        }
        if (split.chromatogram_part) {
            PeakAnalysisSettings rest = s;
            rest.plan.targets = split.chromatogram;
            TW_TRY(sub, run_peak_analysis(dataset, info, rest, context));
            report.chromatograms = std::move(sub.chromatograms);
            report.notes.insert(report.notes.end(), sub.notes.begin(), sub.notes.end());
        }
        return report;
    }
    if (s.compounds.empty()) {
        TW_TRY(set, extract::run_plan(dataset, info, s.plan, context));
        report.notes.insert(report.notes.end(), set.notes.begin(), set.notes.end());
        for (const extract::Chromatogram& c : set.chromatograms) {
            TW_TRY(a, analyze_chromatogram(c, s));
            report.chromatograms.push_back(std::move(a));
        }
        return report;
    }
    TW_TRY(targets, run_compound_targets(dataset, info, s, context));
    report.chromatograms = std::move(targets.chromatograms);
    report.compounds = std::move(targets.compounds);
    return report;
}

core::Result<PeakAnalysisSettings> peak_settings(const api::PeaksQuery& q) {
    PeakAnalysisSettings s;
    TW_TRY(plan, extract::resolve_chromatogram_query(q.selection));
    s.plan = std::move(plan);
    s.detection.baseline = peaks::BaselineMode::Auto;
    if (q.baseline) {
        const std::string lower = core::text::to_ascii_lower(*q.baseline);
        const BaselineSpelling* found = nullptr;
        for (const auto& b : kBaselines)
            if (b.text == lower) found = &b;
        if (!found)
            return core::fail(core::error::usage_error(fmt::format(
                "unknown baseline `{}`: use auto, drop, valley or tangent", *q.baseline)));
        s.detection.baseline = found->mode;
        s.region_baseline = found->region;
    }
    if (q.pick) {
        const std::string lower = core::text::to_ascii_lower(*q.pick);
        if (lower == "largest" || lower == "tallest")
            s.pick = PickRule::Largest;
        else if (lower == "nearest" || lower == "closest")
            s.pick = PickRule::Nearest;
        else
            return core::fail(core::error::usage_error(
                fmt::format("unknown pick rule `{}`: use largest or nearest", *q.pick)));
    }
    if (q.rt) s.expected_rt = std::pair{*q.rt, q.window.value_or(0.5)};
    s.detection.min_height = q.min_height;
    s.detection.min_width = q.min_width;
    s.detection.rt_range = s.plan.rt_range;
    s.detection.smooth = q.smooth;
    s.detection.min_snr = q.min_snr.value_or(3);
    s.detection.skim_ratio = 0.1;
    s.detection.min_points = 3;
    s.detection.area_seconds = q.area_seconds;
    s.window = q.window;
    s.integrate = q.integrate;
    s.compounds = q.compounds;
    s.x_range = q.x_range;
    return s;
}

core::Result<PeakReport> analyze_peaks(const core::Dataset& dataset, const core::FileInfo& info,
                                       const api::PeaksQuery& query,
                                       const extract::ExtractionContext& context) {
    TW_TRY(settings, peak_settings(query));
    TW_TRY(report, run_peak_analysis(dataset, info, settings, context));
    if (query.summary_only) {
        for (auto& c : report.chromatograms)
            c.peaks.clear();
        for (auto& sp : report.spectra)
            sp.peaks.clear();
    }
    return report;
}

} // namespace tarnwhistle::quant::analyze

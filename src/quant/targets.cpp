#include <fmt/format.h>

#include "quant/analyze.hpp"
#include "quant/numbers.hpp"

namespace tarnwhistle::quant::analyze {

namespace {

using extract::ChromatogramTarget;
using extract::ExtractionPlan;

ChromatogramTarget base_target(const core::FileInfo& info, const ExtractionPlan& plan) {
    if (!plan.targets.empty()) return plan.targets.front();
    if (!info.spectra.empty()) return extract::Tic{};
    if (!info.traces.empty()) return extract::TraceTarget{0, std::nullopt};
    return extract::Tic{};
}

ExtractionPlan compound_plan(const targets::Compound& c, const ExtractionPlan& plan,
                             const ChromatogramTarget& base) {
    ExtractionPlan p = plan;
    if (c.q1 && c.q3)
        p.targets = {extract::Transition{*c.q1, *c.q3}};
    else if (c.mz)
        p.targets = {extract::Xic{*c.mz}};
    else if (c.trace)
        p.targets = {extract::TraceTarget{*c.trace, c.channel}};
    else
        p.targets = {base};
    if (c.polarity) p.polarity = c.polarity;
    if (c.ms_level) p.ms_level = c.ms_level;
    if (c.precursor_mz) p.precursor = c.precursor_mz;
    if (c.ppm)
        p.xic_tolerance = {true, *c.ppm};
    else if (c.da)
        p.xic_tolerance = {false, *c.da};
    return p;
}

bool same_group(const ExtractionPlan& a, const ExtractionPlan& b) {
    return a.polarity == b.polarity && a.ms_level == b.ms_level && a.precursor == b.precursor &&
           a.xic_tolerance == b.xic_tolerance;
}

struct Group {
    ExtractionPlan plan;
    std::vector<std::size_t> members; // compound indices
};

std::string not_found_note(const ChromatogramAnalysis& a, const targets::Compound& c, double window,
                           double min_snr) {
    if (a.points == 0) return "no data points (no scan matched the compound's filters)";
    if (a.peak_count == 0)
        return fmt::format("no peak above S/N {} in the chromatogram", short_number(min_snr));
    return fmt::format("no peak with its apex within {} ± {} min ({} peaks elsewhere)",
                       short_number(c.rt_min.value_or(0)), short_number(window), a.peak_count);
}

} // namespace

core::Result<CompoundTargets> run_compound_targets(const core::Dataset& dataset,
                                                   const core::FileInfo& info,
                                                   const PeakAnalysisSettings& s,
                                                   const extract::ExtractionContext& context) {
    const ChromatogramTarget base = base_target(info, s.plan);
    std::vector<Group> groups;
    std::vector<std::pair<std::size_t, std::size_t>> place(s.compounds.size()); // (group, target)
    for (std::size_t i = 0; i < s.compounds.size(); ++i) {
        ExtractionPlan p = compound_plan(s.compounds[i], s.plan, base);
        std::size_t g = 0;
        while (g < groups.size() && !same_group(groups[g].plan, p))
            ++g;
        if (g == groups.size()) {
            ExtractionPlan empty = p;
            empty.targets.clear();
            groups.push_back({std::move(empty), {}});
        }
        auto& targets = groups[g].plan.targets;
        std::size_t t = 0;
        while (t < targets.size() && !(targets[t] == p.targets[0]))
            ++t;
        if (t == targets.size()) targets.push_back(p.targets[0]);
        groups[g].members.push_back(i);
        place[i] = {g, t};
    }

    // Chromatograms of one label, polarity and source are analysed once.
    PeakAnalysisSettings per = s;
    per.expected_rt.reset();
    per.integrate.clear();
    CompoundTargets out;
    std::vector<std::vector<std::optional<std::size_t>>> analysis_of(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        TW_TRY(set, extract::run_plan(dataset, info, groups[g].plan, context));
        analysis_of[g].resize(groups[g].plan.targets.size());
        for (std::size_t t = 0; t < set.chromatograms.size() && t < analysis_of[g].size(); ++t) {
            const extract::Chromatogram& c = set.chromatograms[t];
            std::optional<std::size_t> found;
            for (std::size_t k = 0; k < out.chromatograms.size(); ++k) {
                const ChromatogramAnalysis& a = out.chromatograms[k];
                if (a.label == c.label && a.polarity == c.polarity && a.source == c.source)
                    found = k;
            }
            if (!found) {
                TW_TRY(a, analyze_chromatogram(c, per));
                out.chromatograms.push_back(std::move(a));
                found = out.chromatograms.size() - 1;
            }
            analysis_of[g][t] = found;
        }
    }
    for (std::size_t i = 0; i < s.compounds.size(); ++i) {
        const auto [g, t] = place[i];
        const auto index = analysis_of[g][t];
        if (!index) continue;
        const ChromatogramAnalysis& a = out.chromatograms[*index];
        const targets::Compound& c = s.compounds[i];
        CompoundResult r;
        r.path = info.path;
        r.compound = c.name;
        r.chromatogram = a.label;
        const double window = c.rt_window_min.value_or(s.window.value_or(0.5));
        std::optional<peaks::Peak> peak;
        if (c.rt_min) {
            r.expected_rt_min = c.rt_min;
            r.rt_window_min = window;
            peak = pick_peak(a.peaks, *c.rt_min, window, s.pick);
        } else if (a.main_peak && *a.main_peak >= 1 && *a.main_peak <= a.peaks.size()) {
            peak = a.peaks[*a.main_peak - 1];
        }
        r.area_unit = a.area_unit;
        if (peak) {
            r.found = true;
            r.rt_min = peak->rt_min;
            if (c.rt_min) r.rt_shift_min = peak->rt_min - *c.rt_min;
            r.area = peak->area;
            r.height = peak->height;
            r.snr = peak->snr;
            r.width_half_min = peak->width_half_min;
            r.tailing_factor = peak->tailing_factor;
            r.start_min = peak->start_min;
            r.end_min = peak->end_min;
            r.baseline_code = peak->baseline_code;
            r.area_percent = peak->area_percent;
        } else {
            r.note = not_found_note(a, c, window, s.detection.min_snr);
        }
        out.compounds.push_back(std::move(r));
    }
    return out;
}

} // namespace tarnwhistle::quant::analyze

#include "quant/spectra_pass.hpp"

#include <algorithm>
#include <cmath>

#include "core/error.hpp"
#include "core/parallel/scope.hpp"
#include "core/text/ascii.hpp"

namespace tarnwhistle::quant::extract {

void TargetAccumulator::merge(TargetAccumulator&& other) {
    if (points.empty())
        points = std::move(other.points);
    else
        points.insert(points.end(), other.points.begin(), other.points.end());
    centroided += other.centroided;
    profile += other.profile;
    recorded += other.recorded;
    computed += other.computed;
    without_rt += other.without_rt;
}

namespace {

std::size_t common_length(const core::Spectrum& s) {
    return std::min(s.mz.size(), s.intensity.size());
}

// Calls f(i) for every point with low ≤ m/z ≤ high, in array order: a binary search and a walk
// when the m/z values ascend, a scan of every point when they do not.
template <class F>
void for_window(const core::Spectrum& s, double low, double high, bool sorted, F&& f) {
    const std::size_t n = common_length(s);
    if (sorted) {
        const auto first =
            std::lower_bound(s.mz.begin(), s.mz.begin() + static_cast<std::ptrdiff_t>(n), low);
        for (auto i = static_cast<std::size_t>(first - s.mz.begin()); i < n && s.mz[i] <= high; ++i)
            f(i);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (low <= s.mz[i] && s.mz[i] <= high) f(i);
}

double window_sum(const core::Spectrum& s, double low, double high, bool sorted) {
    double sum = 0;
    for_window(s, low, high, sorted, [&](std::size_t i) { sum += s.intensity[i]; });
    return sum;
}

double window_max(const core::Spectrum& s, double low, double high, bool sorted) {
    double best = 0;
    for_window(s, low, high, sorted, [&](std::size_t i) {
        const double v = s.intensity[i];
        if (v > best) best = v; // NaN never wins
    });
    return best;
}

bool in_rt_range(const ExtractionPlan& plan, const core::Spectrum& s) {
    if (!plan.rt_range || !s.rt_s) return true;
    const double minutes = *s.rt_s / 60;
    return plan.rt_range->first <= minutes && minutes <= plan.rt_range->second;
}

bool polarity_matches(const ExtractionPlan& plan, const core::Spectrum& s) {
    if (!plan.polarity) return true;
    return s.polarity == (*plan.polarity == Polarity::Positive ? core::Polarity::Positive
                                                               : core::Polarity::Negative);
}

bool scan_filter_matches(const std::optional<std::string>& lowered, const core::Spectrum& s) {
    if (!lowered) return true;
    if (!s.scan_filter) return false;
    return core::text::to_ascii_lower(*s.scan_filter).find(*lowered) != std::string::npos;
}

// The per-point precursors of a spectrum when it lists one for every point.
std::optional<std::vector<double>> point_precursors(const core::Spectrum& s) {
    const auto it = s.extra.find("point_precursors_mz");
    if (it == s.extra.end()) return std::nullopt;
    const core::json::Array* list = it->second.as_array();
    if (list == nullptr) return std::nullopt;
    std::vector<double> out;
    for (const core::JsonValue& v : *list) {
        double x = 0;
        if (v.get_f64(x)) out.push_back(x);
    }
    if (out.size() != s.mz.size()) return std::nullopt;
    return out;
}

void match_transition(const core::Spectrum& s, const SpectraTarget& t, double tol, bool sorted,
                      const std::optional<std::vector<double>>& per_point, TargetAccumulator& acc) {
    if (!per_point) {
        if (!s.precursor_mz || !(std::fabs(*s.precursor_mz - t.mz) <= tol)) return;
    }
    const auto precursor_of = [&](std::size_t i) {
        return per_point ? (*per_point)[i] : *s.precursor_mz;
    };
    std::optional<std::size_t> best;
    double best_distance = 0;
    for_window(s, t.q3 - tol, t.q3 + tol, sorted, [&](std::size_t i) {
        if (!(std::fabs(precursor_of(i) - t.mz) <= tol)) return;
        const double d = std::fabs(s.mz[i] - t.q3);
        if (!best || d < best_distance || (d == best_distance && s.mz[i] < s.mz[*best])) {
            best = i;
            best_distance = d;
        }
    });
    if (!best) return;
    if (!s.rt_s) {
        ++acc.without_rt;
        return;
    }
    acc.points.push_back(
        {*s.rt_s / 60, static_cast<double>(s.intensity[*best]), precursor_of(*best), s.mz[*best]});
    ++(s.centroided ? acc.centroided : acc.profile);
}

void add_value(TargetAccumulator& acc, const core::Spectrum& s, SpectrumValue v) {
    acc.points.push_back({*s.rt_s / 60, v.value, 0, 0});
    ++(v.recorded ? acc.recorded : acc.computed);
    ++(s.centroided ? acc.centroided : acc.profile);
}

} // namespace

bool mz_ascending(const core::Spectrum& s) {
    const std::size_t n = common_length(s);
    for (std::size_t i = 1; i < n; ++i)
        if (!(s.mz[i - 1] <= s.mz[i])) return false;
    return true;
}

double xic_half_width(const XicTolerance& tolerance, double mz) {
    return tolerance.ppm ? tolerance.value * mz * 1e-6 : tolerance.value;
}

SpectrumValue tic_value(const core::Spectrum& s, const ExtractionPlan& plan, bool sorted) {
    if (plan.mz_range)
        return {window_sum(s, plan.mz_range->first, plan.mz_range->second, sorted), false};
    if (s.total_ion_current) return {*s.total_ion_current, true};
    double sum = 0;
    for (float v : s.intensity)
        sum += v;
    return {sum, false};
}

SpectrumValue bpc_value(const core::Spectrum& s, const ExtractionPlan& plan, bool sorted) {
    if (plan.mz_range)
        return {window_max(s, plan.mz_range->first, plan.mz_range->second, sorted), false};
    if (s.base_peak_intensity) return {*s.base_peak_intensity, true};
    double best = 0;
    for (float v : s.intensity)
        if (v > best) best = v;
    return {best, false};
}

double xic_value(const core::Spectrum& s, const ExtractionPlan& plan, double mz, bool sorted) {
    const double half = xic_half_width(plan.xic_tolerance, mz);
    if (plan.aggregate_max) return window_max(s, mz - half, mz + half, sorted);
    return window_sum(s, mz - half, mz + half, sorted);
}

bool passes_level_filter(const PassSetup& setup, std::uint64_t index) {
    if (!*setup.levels || index >= (*setup.levels)->size()) return true;
    const std::uint32_t level = (**setup.levels)[index];
    for (const SpectraTarget& t : *setup.targets) {
        if (t.kind == TargetKind::Transition) {
            if (level >= 2 && (!setup.plan->ms_level || level == *setup.plan->ms_level))
                return true;
        } else if (level == setup.wanted_level) {
            return true;
        }
    }
    return false;
}

core::Result<std::vector<TargetAccumulator>> scan_chunk(const PassSetup& setup,
                                                        const core::Dataset& dataset, Chunk chunk) {
    const ExtractionPlan& plan = *setup.plan;
    const auto& targets = *setup.targets;
    std::vector<TargetAccumulator> acc(targets.size());
    std::optional<std::string> filter;
    if (plan.scan_filter) filter = core::text::to_ascii_lower(*plan.scan_filter);
    const auto processed = [&] {
        const std::uint64_t done = setup.counters->processed.fetch_add(1) + 1;
        if (setup.context->progress && done % 256 == 0)
            setup.context->progress(done, setup.scan_count);
    };
    for (std::uint64_t index = chunk.start; index < chunk.end; ++index) {
        if (!passes_level_filter(setup, index)) {
            processed();
            continue;
        }
        TW_TRY(s, dataset.read_spectrum(plan.run, index, setup.centroid));
        setup.counters->read.fetch_add(1);
        processed();
        if (!in_rt_range(plan, s) || !polarity_matches(plan, s) || !scan_filter_matches(filter, s))
            continue;
        // The m/z order is checked once per spectrum; window searches rely on it.
        const bool sorted = mz_ascending(s);
        const bool counts =
            s.ms_level == setup.wanted_level &&
            (!plan.precursor || (s.precursor_mz && std::fabs(*s.precursor_mz - *plan.precursor) <=
                                                       plan.precursor_tol));
        const bool msms = s.ms_level >= 2 && (!plan.ms_level || s.ms_level == *plan.ms_level);
        std::optional<std::optional<std::vector<double>>> per_point;
        for (std::size_t k = 0; k < targets.size(); ++k) {
            const SpectraTarget& t = targets[k];
            if (t.kind == TargetKind::Transition) {
                if (!msms) continue;
                if (!per_point) per_point = point_precursors(s);
                match_transition(s, t, plan.transition_tol, sorted, *per_point, acc[k]);
                continue;
            }
            if (!counts) continue;
            if (!s.rt_s) {
                ++acc[k].without_rt;
                continue;
            }
            switch (t.kind) {
            case TargetKind::Tic:
                add_value(acc[k], s, tic_value(s, plan, sorted));
                break;
            case TargetKind::Bpc:
                add_value(acc[k], s, bpc_value(s, plan, sorted));
                break;
            case TargetKind::Xic:
                add_value(acc[k], s, {xic_value(s, plan, t.mz, sorted), false});
                break;
            case TargetKind::Transition:
                break;
            }
        }
    }
    return acc;
}

void read_chunks_parallel(const PassSetup& setup, const std::vector<Chunk>& chunks,
                          std::vector<ChunkSlot>& slots, const core::Dataset& dataset) {
    core::parallel::scope([&](core::parallel::Scope& scope) {
        for (std::size_t i = 0; i < chunks.size(); ++i)
            scope.spawn([&, i] {
                if (i == 0) {
                    slots[0] = scan_chunk(setup, dataset, chunks[0]);
                    return;
                }
                auto opened = setup.context->opener();
                if (!opened) {
                    slots[i] = core::Result<std::vector<TargetAccumulator>>(
                        tl::unexpected(std::move(opened).error()));
                    return;
                }
                // The chunk's own data set closes when the job ends, also after an error.
                const core::DatasetPtr own = std::move(*opened);
                slots[i] = scan_chunk(setup, *own, chunks[i]);
            });
    });
}

} // namespace tarnwhistle::quant::extract

#include "quant/extract.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/error.hpp"
#include "core/parallel/pool.hpp"
#include "core/text/ascii.hpp"
#include "quant/numbers.hpp"
#include "quant/spectra_pass.hpp"
#include "quant/stored.hpp"

namespace tarnwhistle::quant::extract {

namespace {

core::Error not_positive(std::string_view name, double value) {
    return core::error::usage_error(
        fmt::format("{} must be a number > 0 (got {})", name, short_number(value)));
}

bool positive(double x) {
    return std::isfinite(x) && x > 0;
}

core::Result<void> check_plan(const ExtractionPlan& plan) {
    if (!positive(plan.xic_tolerance.value))
        return core::fail(
            not_positive(plan.xic_tolerance.ppm ? "--ppm" : "--da", plan.xic_tolerance.value));
    if (!positive(plan.transition_tol))
        return core::fail(not_positive("the transition tolerance", plan.transition_tol));
    if (!positive(plan.precursor_tol))
        return core::fail(not_positive("the precursor tolerance", plan.precursor_tol));
    for (const ChromatogramTarget& t : plan.targets) {
        if (const auto* x = std::get_if<Xic>(&t); x && !positive(x->mz))
            return core::fail(not_positive("an XIC m/z", x->mz));
        if (const auto* tr = std::get_if<Transition>(&t)) {
            if (!positive(tr->q1)) return core::fail(not_positive("Q1", tr->q1));
            if (!positive(tr->q3)) return core::fail(not_positive("Q3", tr->q3));
        }
    }
    if (plan.precursor && !positive(*plan.precursor))
        return core::fail(not_positive("the precursor m/z", *plan.precursor));
    const auto rising = [](const api::Pair& p) {
        return std::isfinite(p.first) && std::isfinite(p.second) && p.first < p.second;
    };
    if (plan.rt_range && !rising(*plan.rt_range))
        return core::fail(
            core::error::usage_error("the retention-time range must be two numbers, low < high"));
    if (plan.mz_range && !rising(*plan.mz_range))
        return core::fail(
            core::error::usage_error("the m/z range must be two numbers, low < high"));
    return {};
}

// Whether a trace holds the stored TIC (or BPC) by its name or its chromatogram type.
bool names_chromatogram(const core::TraceInfo& t, bool tic) {
    const std::string_view word = tic ? "TIC" : "BPC";
    if (t.name) {
        const std::string upper = core::text::to_ascii_upper(*t.name);
        if (upper == word || upper.starts_with(std::string(word) + " ")) return true;
    }
    if (auto it = t.extra.find("chromatogram_type"); it != t.extra.end())
        if (const std::string* type = it->second.as_string())
            return type->starts_with(tic ? "total ion current" : "base peak");
    return false;
}

std::optional<std::size_t> column_named(const core::TableInfo& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].name == name) return i;
    return std::nullopt;
}

core::Result<Chromatogram> stored_tic_or_bpc(const core::Dataset& dataset,
                                             const core::FileInfo& info, const ExtractionPlan& plan,
                                             bool tic) {
    const std::string_view word = tic ? "TIC" : "BPC";
    for (const core::TraceInfo& t : info.traces) {
        if (!names_chromatogram(t, tic)) continue;
        TW_TRY(c, trace_chromatogram(dataset, info, t.index, std::nullopt, plan));
        c.kind = tic ? "tic" : "bpc";
        c.label = word;
        c.notes.push_back(fmt::format(
            "read from the file's stored {} (trace {}); no usable spectra", word, t.index));
        return c;
    }
    if (tic)
        for (const core::TableInfo& table : info.tables) {
            const auto rt = column_named(table, "rt_min");
            const auto value = column_named(table, "tic_stored");
            if (!rt || !value) continue;
            TW_TRY(c, table_chromatogram(dataset, table.index, table.row_count, *rt, *value, plan));
            c.kind = "tic";
            c.label = "TIC";
            return c;
        }
    return core::fail(core::error::unsupported_error(
        fmt::format("a {} of a {} file", word, info.format.name),
        "This file has no spectra and no stored chromatogram of that kind; see `tarnwhistle "
        "info`.",
        "chromatogram"));
}

std::string srm_label(const Transition& t) {
    return fmt::format("SRM {} > {}", format_number(t.q1), format_number(t.q3));
}

// A transition from stored SRM traces, else from the closest MRM table column.
core::Result<Chromatogram> stored_transition(const core::Dataset& dataset,
                                             const core::FileInfo& info, const ExtractionPlan& plan,
                                             const Transition& tr) {
    const double tol = plan.transition_tol;
    std::vector<SrmTrace> matches = matching_srm_traces(info.traces, tr.q1, tr.q3, tol);
    if (!matches.empty()) {
        const auto distance = [&](const SrmTrace& m) {
            return std::fmax(std::fabs(m.precursor_mz - tr.q1), std::fabs(m.product_mz - tr.q3));
        };
        double best = distance(matches[0]);
        for (const SrmTrace& m : matches)
            best = std::fmin(best, distance(m));
        std::erase_if(matches, [&](const SrmTrace& m) { return !(distance(m) - best <= 1e-9); });
        Chromatogram c;
        c.kind = "srm";
        c.label = srm_label(tr);
        c.precursor_mz = matches[0].precursor_mz;
        c.product_mz = matches[0].product_mz;
        std::vector<std::pair<double, double>> pairs;
        std::string source = "trace ";
        std::optional<std::string> unit;
        for (std::size_t k = 0; k < matches.size(); ++k) {
            TW_TRY(part, trace_chromatogram(dataset, info, matches[k].trace, std::nullopt, plan));
            for (std::size_t i = 0; i < part.rt_min.size(); ++i)
                pairs.emplace_back(part.rt_min[i], part.intensity[i]);
            if (k > 0) source += "+";
            source += std::to_string(matches[k].trace);
            unit = part.intensity_unit;
        }
        c.source = std::move(source);
        c.intensity_unit = unit.value_or("counts");
        if (pairs.size() >= 2)
            std::stable_sort(pairs.begin(), pairs.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [t, y] : pairs) {
            c.rt_min.push_back(t);
            c.intensity.push_back(y);
        }
        if (matches.size() > 1)
            c.notes.push_back(
                fmt::format("{} stored chromatograms of this transition (scheduled windows) merged",
                            matches.size()));
        return c;
    }
    struct Column {
        std::uint32_t table;
        std::uint64_t rows;
        std::size_t rt;
        std::size_t column;
        Transition values;
        double distance;
    };
    std::optional<Column> best;
    for (const core::TableInfo& table : info.tables) {
        const auto rt = column_named(table, "rt_min");
        if (!rt) continue;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (table.columns[i].name.find('>') == std::string::npos) continue;
            const auto values = parse_transition(table.columns[i].name);
            if (!values) continue;
            const double d =
                std::fmax(std::fabs(values->q1 - tr.q1), std::fabs(values->q3 - tr.q3));
            if (!(d <= tol)) continue;
            if (!best || d < best->distance)
                best = Column{table.index, table.row_count, *rt, i, *values, d};
        }
    }
    if (best) {
        TW_TRY(c,
               table_chromatogram(dataset, best->table, best->rows, best->rt, best->column, plan));
        c.kind = "srm";
        c.label = srm_label(tr);
        c.precursor_mz = best->values.q1;
        c.product_mz = best->values.q3;
        return c;
    }
    std::string hint = "No MS/MS spectra, stored SRM chromatogram or MRM table column matches this "
                       "transition";
    const auto examples = stored_transition_examples(12, info.traces, info.tables);
    if (!examples.empty()) {
        hint += " (the file has e.g. ";
        for (std::size_t i = 0; i < examples.size(); ++i)
            hint += (i ? ", " : "") + examples[i];
        hint += ")";
    }
    hint += "; widen --transition-tol or check `tarnwhistle info`.";
    return core::fail(core::error::unsupported_error(
        fmt::format("SRM transition {} > {}", format_number(tr.q1), format_number(tr.q3)), hint,
        "chromatogram"));
}

// Keeps the points whose precursor (or product) is the distinct value closest to the requested
// one; the note names the values left out.
std::optional<std::string> keep_closest_match(std::vector<ExtractedPoint>& points,
                                              std::string_view label, bool precursor,
                                              double requested) {
    if (points.empty()) return std::nullopt;
    const auto value = [&](const ExtractedPoint& p) {
        return precursor ? p.precursor_mz : p.product_mz;
    };
    std::vector<double> values;
    values.reserve(points.size());
    for (const auto& p : points)
        values.push_back(value(p));
    std::sort(values.begin(), values.end(), total_less);
    std::vector<double> distinct;
    for (double v : values)
        if (distinct.empty() || !(std::fabs(v - distinct.back()) < 1e-4)) distinct.push_back(v);
    if (distinct.size() == 1) return std::nullopt;
    double settled = distinct[0];
    for (double v : distinct) {
        const double d = std::fabs(v - requested);
        const double best = std::fabs(settled - requested);
        if (d < best || (d == best && v < settled)) settled = v;
    }
    std::erase_if(points,
                  [&](const ExtractedPoint& p) { return !(std::fabs(value(p) - settled) < 1e-4); });
    std::string others;
    for (double v : distinct) {
        if (std::fabs(v - settled) < 1e-4) continue;
        if (!others.empty()) others += ", ";
        others += format_number(v);
    }
    return fmt::format("{} {} matched; also within the tolerance and left out: {}", label,
                       format_number(settled), others);
}

void sort_by_rt(std::vector<ExtractedPoint>& points) {
    const bool ascending =
        std::is_sorted(points.begin(), points.end(),
                       [](const auto& a, const auto& b) { return total_less(a.rt_min, b.rt_min); });
    if (!ascending)
        std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
            return total_less(a.rt_min, b.rt_min);
        });
}

std::string label_suffix(const ExtractionPlan& plan, std::uint32_t wanted) {
    std::string s;
    if (plan.precursor) s += fmt::format(" (MS{} of {})", wanted, format_number(*plan.precursor));
    if (plan.polarity) s += *plan.polarity == Polarity::Positive ? " +" : " \u2212";
    return s;
}

Chromatogram assemble(const SpectraTarget& t, TargetAccumulator acc, const ExtractionPlan& plan,
                      std::uint32_t wanted) {
    Chromatogram c;
    c.source = "spectra";
    c.intensity_unit = "counts";
    if (plan.polarity) c.polarity = std::string(polarity_name(*plan.polarity));
    c.scan_filter = plan.scan_filter;
    const std::string suffix = label_suffix(plan, wanted);
    switch (t.kind) {
    case TargetKind::Tic:
    case TargetKind::Bpc: {
        const bool tic = t.kind == TargetKind::Tic;
        c.kind = tic ? "tic" : "bpc";
        c.label = std::string(tic ? "TIC" : "BPC") + suffix;
        if (plan.mz_range) {
            c.label += fmt::format(" m/z {}\u2013{}", format_number(plan.mz_range->first),
                                   format_number(plan.mz_range->second));
            c.mz_range = plan.mz_range;
        }
        c.ms_level = wanted;
        if (acc.points.empty())
            c.intensity_source = "none";
        else if (acc.computed == 0)
            c.intensity_source = "recorded";
        else if (acc.recorded == 0)
            c.intensity_source = "computed";
        else
            c.intensity_source = "mixed";
        break;
    }
    case TargetKind::Xic: {
        c.kind = "xic";
        c.label = fmt::format("XIC {} \u00b1{} {}{}", format_number(t.mz),
                              format_number(plan.xic_tolerance.value),
                              plan.xic_tolerance.ppm ? "ppm" : "Da", suffix);
        c.mz = t.mz;
        const double half = xic_half_width(plan.xic_tolerance, t.mz);
        c.mz_window = std::pair{t.mz - half, t.mz + half};
        c.ms_level = wanted;
        c.aggregation = plan.aggregate_max ? "max" : "sum";
        break;
    }
    case TargetKind::Transition: {
        c.kind = "srm";
        c.label = srm_label({t.mz, t.q3});
        c.ms_level = plan.ms_level;
        if (auto note = keep_closest_match(acc.points, "precursor", true, t.mz))
            c.notes.push_back(std::move(*note));
        if (auto note = keep_closest_match(acc.points, "product", false, t.q3))
            c.notes.push_back(std::move(*note));
        if (!acc.points.empty()) {
            c.precursor_mz = acc.points[0].precursor_mz;
            c.product_mz = acc.points[0].product_mz;
        }
        break;
    }
    }
    c.centroid_scans = acc.centroided;
    c.profile_scans = acc.profile;
    if (acc.without_rt > 0) {
        const bool one = acc.without_rt == 1;
        c.notes.push_back(
            fmt::format("{} matching scan{} left out: the file states no retention time for {}",
                        acc.without_rt, one ? " is" : "s are", one ? "it" : "them"));
    }
    sort_by_rt(acc.points);
    c.rt_min.reserve(acc.points.size());
    c.intensity.reserve(acc.points.size());
    for (const ExtractedPoint& p : acc.points) {
        c.rt_min.push_back(p.rt_min);
        c.intensity.push_back(p.intensity);
    }
    return c;
}

std::uint64_t chunk_count(const PassSetup& setup, const ExtractionContext& context,
                          const core::FileInfo& info) {
    if (!context.opener || !reopen_is_cheap(info)) return 1;
    if (context.chunks) return std::max<std::uint64_t>(*context.chunks, 1);
    std::uint64_t to_read = 0;
    for (std::uint64_t i = 0; i < setup.scan_count; ++i)
        if (passes_level_filter(setup, i)) ++to_read;
    const std::uint64_t threads = core::parallel::current_num_threads();
    return std::max<std::uint64_t>(std::min<std::uint64_t>(to_read / 1000, threads), 1);
}

// Reads the run's spectra once for every spectra target; the merged accumulators in target order.
core::Result<std::vector<TargetAccumulator>>
spectra_pass(const core::Dataset& dataset, const core::FileInfo& info, const PassSetup& setup) {
    const std::uint64_t n = chunk_count(setup, *setup.context, info);
    std::vector<Chunk> chunks;
    for (std::uint64_t i = 0; i < n; ++i)
        chunks.push_back({i * setup.scan_count / n, (i + 1) * setup.scan_count / n});
    std::vector<ChunkSlot> slots(chunks.size());
    if (chunks.size() == 1)
        slots[0] = scan_chunk(setup, dataset, chunks[0]);
    else
        read_chunks_parallel(setup, chunks, slots, dataset);
    std::vector<TargetAccumulator> merged(setup.targets->size());
    for (ChunkSlot& slot : slots) {
        if (!slot) return core::fail(core::error::other_error("worker did not run"));
        if (!*slot) return core::fail(std::move(*slot).error());
        for (std::size_t k = 0; k < merged.size(); ++k)
            merged[k].merge(std::move((**slot)[k]));
    }
    if (setup.context->progress) setup.context->progress(setup.scan_count, setup.scan_count);
    return merged;
}

const core::SpectraInfo* find_run(const core::FileInfo& info, std::uint32_t run) {
    for (const auto& r : info.spectra)
        if (r.index == run) return &r;
    return nullptr;
}

} // namespace

bool reopen_is_cheap(const core::FileInfo& info) {
    const std::string path = core::text::to_ascii_lower(info.path);
    if (path.ends_with(".gz")) return false;
    for (const auto& run : info.spectra) {
        if (run.extra.contains("compression")) return false;
        // Spectra found by scanning the whole document are found again at every open.
        if (auto it = run.extra.find("located_by"); it != run.extra.end())
            if (const std::string* how = it->second.as_string(); how && how->starts_with("scan"))
                return false;
    }
    for (const std::string& note : info.notes)
        if (note.find("located by scanning") != std::string::npos) return false;
    return true;
}

core::Result<ChromatogramSet> run_plan(const core::Dataset& dataset, const core::FileInfo& info,
                                       const ExtractionPlan& given,
                                       const ExtractionContext& context) {
    TW_CHECK(check_plan(given));
    ExtractionPlan plan = given;
    if (plan.targets.empty()) {
        if (!info.spectra.empty())
            plan.targets.emplace_back(Tic{});
        else if (!info.traces.empty())
            plan.targets.emplace_back(TraceTarget{0, std::nullopt});
        else
            plan.targets.emplace_back(Tic{});
    }
    const core::SpectraInfo* run = find_run(info, plan.run);
    if (!run && !info.spectra.empty())
        return core::fail(core::error::usage_error(fmt::format(
            "run {} out of range (file has {} spectra runs)", plan.run, info.spectra.size())));
    const bool has_spectra = run && run->scan_count > 0;
    ChromatogramSet set;
    set.path = info.path;
    set.format = info.format.id;
    if (run && !plan.ms_level && !plan.precursor && !run->ms_levels.empty() &&
        std::find(run->ms_levels.begin(), run->ms_levels.end(), 1u) == run->ms_levels.end()) {
        plan.ms_level = *std::min_element(run->ms_levels.begin(), run->ms_levels.end());
        set.notes.push_back(fmt::format("the run has no MS1 scans: TIC/BPC/XIC use its MS{} scans",
                                        *plan.ms_level));
    }
    const std::uint32_t wanted = plan.ms_level.value_or(plan.precursor ? 2 : 1);
    const bool msms_listed =
        run && (run->ms_levels.empty() || std::any_of(run->ms_levels.begin(), run->ms_levels.end(),
                                                      [](std::uint32_t l) { return l >= 2; }));

    std::vector<std::optional<Chromatogram>> slots(plan.targets.size());
    std::vector<SpectraTarget> spectra_targets;
    for (std::size_t k = 0; k < plan.targets.size(); ++k) {
        const ChromatogramTarget& target = plan.targets[k];
        if (std::holds_alternative<Tic>(target) || std::holds_alternative<Bpc>(target)) {
            const bool tic = std::holds_alternative<Tic>(target);
            if (has_spectra) {
                spectra_targets.push_back({k, tic ? TargetKind::Tic : TargetKind::Bpc});
                continue;
            }
            TW_TRY(c, stored_tic_or_bpc(dataset, info, plan, tic));
            slots[k] = std::move(c);
        } else if (const auto* x = std::get_if<Xic>(&target)) {
            if (!has_spectra)
                return core::fail(core::error::unsupported_error(
                    fmt::format("extracted-ion chromatograms of a {} file", info.format.name),
                    "This file holds no mass spectra (see `tarnwhistle info` → spectra[]); XICs "
                    "need spectra. Use --trace for its stored chromatograms.",
                    "chromatogram"));
            spectra_targets.push_back({k, TargetKind::Xic, x->mz});
        } else if (const auto* tr = std::get_if<Transition>(&target)) {
            if (has_spectra && msms_listed) {
                spectra_targets.push_back({k, TargetKind::Transition, tr->q1, tr->q3});
                continue;
            }
            TW_TRY(c, stored_transition(dataset, info, plan, *tr));
            slots[k] = std::move(c);
        } else if (const auto* trace = std::get_if<TraceTarget>(&target)) {
            TW_TRY(c, trace_chromatogram(dataset, info, trace->trace, trace->channel, plan));
            slots[k] = std::move(c);
        }
    }

    if (!spectra_targets.empty()) {
        if (!run) return core::fail(core::error::other_error("no spectra run"));
        TW_TRY(levels, dataset.ms_levels(plan.run));
        PassCounters counters;
        PassSetup setup;
        setup.targets = &spectra_targets;
        setup.plan = &plan;
        setup.levels = &levels;
        setup.wanted_level = wanted;
        setup.centroid = !plan.profile;
        setup.counters = &counters;
        setup.context = &context;
        setup.scan_count = run->scan_count;
        TW_TRY(merged, spectra_pass(dataset, info, setup));
        for (std::size_t k = 0; k < spectra_targets.size(); ++k)
            slots[spectra_targets[k].slot] =
                assemble(spectra_targets[k], std::move(merged[k]), plan, wanted);
        set.run = plan.run;
        set.spectra_read = counters.read.load();
    }

    for (auto& slot : slots) {
        if (!slot) continue;
        Chromatogram& c = *slot;
        summarize_chromatogram(c);
        const bool no_rt_note = std::any_of(c.notes.begin(), c.notes.end(), [](const auto& n) {
            return n.find("no retention time") != std::string::npos;
        });
        if (c.points == 0 && !no_rt_note)
            c.notes.push_back("no points: no scan matched the filters (see `info` → "
                              "spectra[].extra for the MS levels, polarities and scan filters "
                              "present)");
        set.chromatograms.push_back(std::move(c));
    }
    return set;
}

core::Result<ChromatogramSet> extract_chromatograms(const core::Dataset& dataset,
                                                    const core::FileInfo& info,
                                                    const api::ChromatogramQuery& query,
                                                    const ExtractionContext& context) {
    TW_TRY(plan, resolve_chromatogram_query(query.selection));
    TW_TRY(set, run_plan(dataset, info, plan, context));
    std::uint64_t n = query.max_points.value_or(500);
    n = std::clamp<std::uint64_t>(n, 1, 20000);
    for (Chromatogram& c : set.chromatograms)
        thin_chromatogram(c, n);
    return set;
}

} // namespace tarnwhistle::quant::extract

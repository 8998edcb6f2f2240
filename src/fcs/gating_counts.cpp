#include "fcs/gating_counts.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/parallel/parallel_map.hpp"
#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::analysis {

using gating::CompensationMatrix;

namespace {

// Doubles mapped to unsigned keys in their total order (-0 before +0).
std::uint64_t order_key(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

bool total_less(double a, double b) {
    return order_key(a) < order_key(b);
}

std::optional<std::size_t> column_of(std::string_view s, const gating::ParameterNames& names) {
    for (std::size_t i = 0; i < names.names.size(); ++i)
        if (names.names[i] == s) return i;
    for (std::size_t i = 0; i < names.labels.size(); ++i)
        if (names.labels[i] && *names.labels[i] == s) return i;
    return std::nullopt;
}

// Selection keeps a histogram of the top key bits per (population, spec) in the first pass and
// only the values of the middle bucket(s) in the second, so memory does not grow with the events.
constexpr unsigned kBucketBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;

std::size_t bucket_of(double v) {
    return static_cast<std::size_t>(order_key(v) >> (64 - kBucketBits));
}

struct Selection {
    std::mutex mutex;
    std::vector<std::uint64_t> histogram; // allocated on the first value
    std::uint64_t count = 0;              // values that are not NaN
    // Second pass: the bucket range kept and the rank of its first value.
    std::size_t lo = 0, hi = 0;
    std::uint64_t below = 0;
    std::vector<double> kept;
};

struct ChunkResult {
    std::vector<std::uint64_t> counts;
    std::uint64_t rows = 0;
};

} // namespace

core::Result<std::vector<MedianSpec>> resolve_medians(const std::vector<std::string>& medians,
                                                      const gating::ParameterNames& names,
                                                      const MedianMatrices& m) {
    const std::string prefix = m.prefix.empty() ? "Comp-" : m.prefix;
    std::vector<MedianSpec> out;
    for (const auto& text : medians) {
        std::size_t start = 0;
        while (start <= text.size()) {
            const auto comma = text.find(',', start);
            const auto piece = gating::trim_ws(std::string_view(text).substr(
                start, comma == std::string::npos ? std::string::npos : comma - start));
            start = comma == std::string::npos ? text.size() + 1 : comma + 1;
            if (piece.empty()) continue;
            MedianSpec spec{std::string(piece)};
            if (const auto col = column_of(piece, names)) {
                spec.column = *col;
            } else if (piece.starts_with(prefix) && column_of(piece.substr(prefix.size()), names)) {
                spec.column = *column_of(piece.substr(prefix.size()), names);
                const CompensationMatrix* matrix = m.sample;
                if (!matrix && m.document && m.document->compensations.size() == 1)
                    matrix = &m.document->compensations.begin()->second;
                if (!matrix) matrix = m.file;
                if (!matrix)
                    return core::fail(core::error::unsupported_error(
                        fmt::format("--median {}: no compensation matrix to compensate with",
                                    piece),
                        "The workspace sample, the gating file and the FCS file define no matrix; "
                        "ask for the uncompensated parameter instead.",
                        "fcs"));
                spec.matrix = *matrix;
            } else {
                std::string list;
                for (std::size_t i = 0; i < names.names.size(); ++i) {
                    if (i > 0) list += ", ";
                    list += names.names[i];
                }
                return core::fail(core::error::usage_error(fmt::format(
                    "--median {}: not a parameter of this file (parameters: {}; prefix compensated "
                    "ones with `{}`)",
                    piece, list, prefix)));
            }
            out.push_back(std::move(spec));
        }
    }
    return out;
}

std::optional<double> median(std::vector<double>& values) {
    values.erase(
        std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
        values.end());
    if (values.empty()) return std::nullopt;
    const std::size_t m = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m), values.end(),
                     total_less);
    const double u = values[m];
    if (values.size() % 2 == 1) return u;
    const double l = *std::max_element(values.begin(),
                                       values.begin() + static_cast<std::ptrdiff_t>(m), total_less);
    return u * 0.5 + l * 0.5;
}

core::Result<EventCounts> count_events(const gating::OpenedFcs& fcs, std::uint32_t table,
                                       const file::FcsDataSet& ds, const gating::GatePlan& plan,
                                       std::size_t populations,
                                       const std::vector<MedianSpec>& specs) {
    EventCounts result;
    result.counts.assign(populations, 0);
    result.medians.assign(populations, {});
    result.events_total = ds.tot.value_or(0);
    if (result.events_total == 0) return result;

    const auto names = gating::parameter_names(ds);
    // Each distinct median matrix is prepared once for the whole file.
    std::vector<std::string> matrix_names;
    std::vector<const CompensationMatrix*> matrices;
    std::vector<gating::compensation::PreparedCompensation> prepared;
    std::vector<std::optional<std::size_t>> spec_matrix(specs.size());
    for (std::size_t s = 0; s < specs.size(); ++s) {
        if (!specs[s].matrix) continue;
        const auto it = std::find(matrix_names.begin(), matrix_names.end(), specs[s].matrix->name);
        if (it != matrix_names.end()) {
            spec_matrix[s] = static_cast<std::size_t>(it - matrix_names.begin());
            continue;
        }
        auto p = gating::compensation::prepare(*specs[s].matrix);
        if (!p)
            return core::fail(core::error::unsupported_error(
                std::move(p.error()), "Check the compensation matrix.", "fcs"));
        spec_matrix[s] = matrix_names.size();
        matrix_names.push_back(specs[s].matrix->name);
        matrices.push_back(&*specs[s].matrix);
        prepared.push_back(std::move(*p));
    }

    const std::uint64_t chunks = (result.events_total + kChunkRows - 1) / kChunkRows;
    const std::size_t lists = std::min(populations, plan.items.size());
    std::vector<std::unique_ptr<Selection>> selections;
    for (std::size_t i = 0; i < lists * specs.size(); ++i)
        selections.push_back(std::make_unique<Selection>());

    // One pass over every chunk; `visit` sees each member value of each (population, spec).
    const auto pass = [&](auto&& visit) -> core::Result<std::vector<ChunkResult>> {
        std::vector<ChunkResult> results(chunks);
        std::vector<std::optional<core::Error>> errors(chunks);
        std::atomic<bool> failed{false};
        core::parallel::parallel_for(0, chunks, 1, [&](std::size_t c) {
            if (failed.load(std::memory_order_relaxed)) return;
            const auto fail_with = [&](core::Error e) {
                errors[c] = std::move(e);
                failed = true;
            };
            auto columns = gating::read_events(fcs, table, c * kChunkRows, kChunkRows);
            if (!columns) return fail_with(std::move(columns.error()));
            if (columns->empty() || (*columns)[0].empty()) return;
            to_scale_values(ds, *columns);
            if (columns->size() != plan.parameter_count)
                return fail_with(
                    gating::evaluate::columns_error(plan.parameter_count, columns->size()));
            const std::size_t n = (*columns)[0].size();
            std::vector<std::span<const double>> spans(columns->begin(), columns->end());
            gating::Memberships members;
            gating::evaluate::run_range(plan, spans, 0, n, members);
            auto& out = results[c];
            out.rows = n;
            out.counts.assign(lists, 0);
            for (std::size_t j = 0; j < lists; ++j)
                for (std::uint8_t f : members[j])
                    out.counts[j] += f;
            if (specs.empty()) return;
            std::vector<std::vector<std::vector<double>>> compensated(matrices.size());
            for (std::size_t k = 0; k < matrices.size(); ++k) {
                compensated[k] = *columns;
                auto applied = gating::compensation::apply_prepared(*matrices[k], prepared[k],
                                                                    names, compensated[k]);
                if (!applied) return fail_with(std::move(applied.error()));
            }
            for (std::size_t s = 0; s < specs.size(); ++s) {
                const auto& source = spec_matrix[s] ? compensated[*spec_matrix[s]] : *columns;
                if (specs[s].column >= source.size()) continue;
                const auto& col = source[specs[s].column];
                for (std::size_t j = 0; j < lists; ++j)
                    visit(*selections[j * specs.size() + s], members[j], col);
            }
        });
        for (auto& e : errors)
            if (e) return core::fail(std::move(*e));
        return results;
    };

    TW_TRY(first, pass([](Selection& sel, const std::vector<std::uint8_t>& flags,
                          const std::vector<double>& col) {
               std::vector<std::uint64_t> local;
               std::uint64_t added = 0;
               const std::size_t n = std::min(flags.size(), col.size());
               for (std::size_t e = 0; e < n; ++e) {
                   if (!flags[e] || std::isnan(col[e])) continue;
                   if (local.empty()) local.assign(kBuckets, 0);
                   ++local[bucket_of(col[e])];
                   ++added;
               }
               if (added == 0) return;
               const std::lock_guard lock(sel.mutex);
               if (sel.histogram.empty()) sel.histogram.assign(kBuckets, 0);
               for (std::size_t b = 0; b < kBuckets; ++b)
                   sel.histogram[b] += local[b];
               sel.count += added;
           }));
    for (const auto& c : first)
        for (std::size_t j = 0; j < c.counts.size(); ++j)
            result.counts[j] += c.counts[j];

    if (specs.empty()) return result;
    bool any = false;
    for (auto& sel : selections) {
        if (sel->count == 0) continue;
        any = true;
        const std::uint64_t m = sel->count / 2;
        const std::uint64_t low_rank = sel->count % 2 == 0 ? m - 1 : m;
        std::uint64_t seen = 0;
        bool lo_set = false;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::uint64_t next = seen + sel->histogram[b];
            if (!lo_set && low_rank < next) {
                sel->lo = b;
                sel->below = seen;
                lo_set = true;
            }
            if (m < next) {
                sel->hi = b;
                break;
            }
            seen = next;
        }
        sel->histogram.clear();
        sel->histogram.shrink_to_fit();
    }
    if (any) {
        TW_TRY(second, pass([](Selection& sel, const std::vector<std::uint8_t>& flags,
                               const std::vector<double>& col) {
                   if (sel.count == 0) return;
                   std::vector<double> local;
                   const std::size_t n = std::min(flags.size(), col.size());
                   for (std::size_t e = 0; e < n; ++e) {
                       if (!flags[e] || std::isnan(col[e])) continue;
                       const std::size_t b = bucket_of(col[e]);
                       if (b >= sel.lo && b <= sel.hi) local.push_back(col[e]);
                   }
                   if (local.empty()) return;
                   const std::lock_guard lock(sel.mutex);
                   sel.kept.insert(sel.kept.end(), local.begin(), local.end());
               }));
        (void)second;
    }
    for (std::size_t j = 0; j < lists; ++j) {
        std::vector<std::pair<std::string, double>> pairs;
        for (std::size_t s = 0; s < specs.size(); ++s) {
            auto& sel = *selections[j * specs.size() + s];
            if (sel.count == 0) continue;
            auto& kept = sel.kept;
            const std::uint64_t m = sel.count / 2;
            const auto at = [&](std::uint64_t rank) {
                const auto pos = static_cast<std::ptrdiff_t>(rank - sel.below);
                std::nth_element(kept.begin(), kept.begin() + pos, kept.end(), total_less);
                return kept[static_cast<std::size_t>(pos)];
            };
            const double u = at(m);
            const double value = sel.count % 2 == 1 ? u : u * 0.5 + at(m - 1) * 0.5;
            pairs.emplace_back(specs[s].name, value);
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [k, v] : pairs)
            result.medians[j].insert_or_assign(k, v);
    }
    return result;
}

} // namespace tarnwhistle::fcs::analysis

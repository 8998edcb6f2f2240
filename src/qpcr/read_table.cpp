// Rows of the qPCR tables, column by column. The curve tables are never built whole: the window
// is located among the curve segments and only its points are produced.

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "qpcr/dataset.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double opt(const std::optional<double>& v) {
    return v ? *v : kNaN;
}

double opt(const std::optional<std::uint32_t>& v) {
    return v ? static_cast<double>(*v) : kNaN;
}

struct Window {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

Window window_of(std::uint64_t rows, std::uint64_t first_row, std::uint64_t max_rows) {
    const std::uint64_t sum = max_rows > UINT64_MAX - first_row ? UINT64_MAX : first_row + max_rows;
    return {std::min(first_row, rows), std::min(sum, rows)};
}

void append_result_row(const QpcrContent& content, const ResultRow& row,
                       std::vector<std::vector<double>>& columns) {
    const auto& c = content.categories;
    const auto& run = content.document.runs[row.run];
    const auto& reaction = run.reactions[row.reaction];
    std::array<double, 23> v;
    v.fill(kNaN);
    v[0] = c.wells.code(std::string_view(content.well_names[row.run][row.reaction]));
    v[1] = static_cast<double>(reaction.row) + 1.0;
    v[2] = static_cast<double>(reaction.column) + 1.0;
    v[5] = c.samples.code(reaction.sample);
    v[21] = c.runs.code(std::string_view(run.name));
    if (row.entry == kNoEntry) {
        v[19] = reaction.excluded ? 1.0 : 0.0;
        v[22] = 2.0;
    } else {
        const auto& e = reaction.data[row.entry];
        v[3] = opt(e.cq);
        v[4] = c.targets.code(e.target);
        v[6] = c.dyes.code(e.dye);
        v[7] = c.tasks.code(e.task);
        v[8] = opt(e.quantity);
        v[9] = opt(e.cq_mean);
        v[10] = opt(e.cq_sd);
        v[11] = e.melt_peaks.size() > 0 ? e.melt_peaks[0] : kNaN;
        v[12] = e.melt_peaks.size() > 1 ? e.melt_peaks[1] : kNaN;
        v[13] = opt(e.threshold);
        v[14] = opt(e.baseline_start);
        v[15] = opt(e.baseline_end);
        v[16] = c.statuses.code(e.amp_status);
        v[17] = opt(e.calculated_quantity);
        v[18] = opt(e.efficiency);
        v[19] = e.exclusion || reaction.excluded ? 1.0 : 0.0;
        v[20] = opt(e.cq_confidence);
        v[22] = e.cq ? 0.0 : e.undetermined ? 1.0 : 2.0;
    }
    for (std::size_t k = 0; k < v.size(); ++k)
        columns[k].push_back(v[k]);
}

void append_curve_rows(const QpcrContent& content, const std::vector<Segment>& segments,
                       bool amplification, Window window,
                       std::vector<std::vector<double>>& columns) {
    const auto& c = content.categories;
    // The first segment that ends after the window's start.
    auto it = std::upper_bound(
        segments.begin(), segments.end(), window.start,
        [](std::uint64_t row, const Segment& s) { return row < s.offset + s.points; });
    for (; it != segments.end() && it->offset < window.end; ++it) {
        const auto& s = *it;
        if (s.points == 0) continue;
        const auto& run = content.document.runs[s.run];
        const auto& reaction = run.reactions[s.reaction];
        const auto& entry = reaction.data[s.entry];
        const double head[5] = {
            c.wells.code(std::string_view(content.well_names[s.run][s.reaction])),
            static_cast<double>(reaction.row) + 1.0,
            static_cast<double>(reaction.column) + 1.0,
            c.targets.code(entry.target),
            c.dyes.code(entry.dye),
        };
        const double run_code = c.runs.code(std::string_view(run.name));
        const std::uint64_t from = std::max(window.start, s.offset) - s.offset;
        const std::uint64_t to = std::min(window.end, s.offset + s.points) - s.offset;
        const auto at = [](const std::vector<double>& values, std::uint64_t i) {
            return i < values.size() ? values[static_cast<std::size_t>(i)] : kNaN;
        };
        for (std::uint64_t i = from; i < to; ++i) {
            for (std::size_t k = 0; k < 5; ++k)
                columns[k].push_back(head[k]);
            if (amplification) {
                const auto& a = *entry.amplification;
                columns[5].push_back(at(a.cycles, i));
                columns[6].push_back(at(a.fluorescence, i));
                columns[7].push_back(a.corrected ? at(*a.corrected, i) : kNaN);
                columns[8].push_back(run_code);
            } else {
                const auto& m = *entry.melt;
                columns[5].push_back(at(m.temperatures, i));
                columns[6].push_back(at(m.fluorescence, i));
                columns[7].push_back(run_code);
            }
        }
    }
}

} // namespace

core::Result<core::TableSlice> QpcrDataset::read_table(std::uint32_t table, std::uint64_t first_row,
                                                       std::uint64_t max_rows) const {
    const auto& content = *content_;
    enum class Kind { Results, Amplification, Melt, Genotypes };
    std::vector<Kind> kinds{Kind::Results};
    if (!content.amplification.empty()) kinds.push_back(Kind::Amplification);
    if (!content.melt.empty()) kinds.push_back(Kind::Melt);
    if (content.genotypes) kinds.push_back(Kind::Genotypes);
    if (table >= kinds.size()) {
        return core::fail(core::error::usage_error(
            fmt::format("table {} out of range (file has {} tables)", table, kinds.size())));
    }
    core::TableSlice slice;
    slice.table = table;
    slice.first_row = first_row;
    switch (kinds[table]) {
    case Kind::Results: {
        const auto w = window_of(content.results.size(), first_row, max_rows);
        slice.columns.assign(23, {});
        for (auto& column : slice.columns)
            column.reserve(static_cast<std::size_t>(w.end - w.start));
        for (auto i = w.start; i < w.end; ++i) {
            append_result_row(content, content.results[static_cast<std::size_t>(i)], slice.columns);
        }
        break;
    }
    case Kind::Amplification:
    case Kind::Melt: {
        const bool amplification = kinds[table] == Kind::Amplification;
        const auto w = window_of(amplification ? content.amplification_points : content.melt_points,
                                 first_row, max_rows);
        slice.columns.assign(amplification ? 9 : 8, {});
        for (auto& column : slice.columns)
            column.reserve(static_cast<std::size_t>(w.end - w.start));
        append_curve_rows(content, amplification ? content.amplification : content.melt,
                          amplification, w, slice.columns);
        break;
    }
    case Kind::Genotypes: {
        const auto& g = *content.genotypes;
        const auto w = window_of(content.document.genotypes.size(), first_row, max_rows);
        for (const auto& column : g.columns) {
            slice.columns.emplace_back(column.begin() + static_cast<std::ptrdiff_t>(w.start),
                                       column.begin() + static_cast<std::ptrdiff_t>(w.end));
        }
        break;
    }
    }
    return slice;
}

} // namespace tarnwhistle::qpcr::dataset

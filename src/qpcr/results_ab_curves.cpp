// The amplification and melt sheets of an Applied Biosystems results workbook: one curve per
// position and target, attached to the result line of that position and target.

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "qpcr/document.hpp"
#include "qpcr/results_ab.hpp"
#include "qpcr/results_sheet.hpp"

namespace tarnwhistle::qpcr::results {
namespace {

constexpr std::size_t kHeaderRows = 400;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Key = std::tuple<std::uint32_t, std::uint32_t, std::string>;

struct Table {
    const ExportSheet* sheet = nullptr;
    std::size_t header_row = 0;
    std::vector<std::string> header;
};

std::optional<Table> find_table(const std::vector<ExportSheet>& sheets, std::string_view name) {
    for (const auto& sheet : sheets) {
        if (sheet.name != name) continue;
        const std::size_t limit = std::min(sheet.rows.size(), kHeaderRows);
        for (std::size_t i = 0; i < limit; ++i) {
            if (export_text(export_cell_at(sheet.rows[i], 0)) == "Well")
                return Table{&sheet, i, row_texts(sheet.rows[i])};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> column_of(const std::vector<std::string>& header,
                                     std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return i;
    return std::nullopt;
}

struct MeltBuild {
    Melt melt;
    std::vector<double> derivative;
};

// Walks the data lines of a table: (key, row) for each line with a position.
template <class F> void each_line(const Table& table, const Run& run, F&& f) {
    const auto target = column_of(table.header, "Target Name");
    const auto& rows = table.sheet->rows;
    const std::size_t end = table_end(rows, table.header_row);
    for (std::size_t i = table.header_row + 1; i < end; ++i) {
        const auto position = row_well(rows, i, table.header, run.plate_columns);
        if (!position) continue;
        std::string name = target ? export_text(export_cell_at(rows[i], *target)) : std::string();
        f(Key(position->first, position->second, std::move(name)), rows[i]);
    }
}

// The reaction data a curve belongs to, or null.
ReactionData* home_of(Run& run, const Key& key) {
    const auto& [row, column, target] = key;
    for (auto& reaction : run.reactions) {
        if (reaction.row != row || reaction.column != column) continue;
        for (auto& data : reaction.data)
            if (data.target.value_or(std::string()) == target && data.target) return &data;
        if (target.empty() && reaction.data.size() == 1) return &reaction.data.front();
        return nullptr;
    }
    return nullptr;
}

void read_amplification(const std::vector<ExportSheet>& sheets, Run& run,
                        std::vector<std::string>& notes) {
    const auto table = find_table(sheets, "Amplification Data");
    if (!table) return;
    const auto cycle = column_of(table->header, "Cycle");
    const auto rn = column_of(table->header, "Rn");
    const auto delta = column_of(table->header, "Delta Rn");
    if (!cycle || !rn) {
        notes.emplace_back("Amplification Data sheet without Cycle and Rn columns: not read");
        return;
    }
    std::map<Key, Amplification> curves;
    each_line(*table, run, [&](const Key& key, const ExportRow& row) {
        const auto c = cell_number(export_cell_at(row, *cycle));
        const auto value = cell_number(export_cell_at(row, *rn));
        if (!c || !value) return;
        auto [it, fresh] = curves.try_emplace(key);
        auto& curve = it->second;
        if (fresh) {
            curve.fluorescence_label = "Rn";
            if (delta) curve.corrected.emplace();
        }
        curve.cycles.push_back(*c);
        curve.fluorescence.push_back(*value);
        if (delta)
            curve.corrected->push_back(cell_number(export_cell_at(row, *delta)).value_or(kNaN));
    });
    std::uint64_t unmatched = 0;
    for (auto& [key, curve] : curves) {
        if (auto* data = home_of(run, key)) {
            data->amplification = std::move(curve);
        } else {
            ++unmatched;
        }
    }
    if (unmatched > 0) {
        notes.push_back(fmt::format(
            "{} amplification curves of the export match no result line and were left out",
            unmatched));
    }
}

void read_melt(const std::vector<ExportSheet>& sheets, Run& run, std::vector<std::string>& notes) {
    const auto table = find_table(sheets, "Melt Curve Raw Data");
    if (!table) return;
    const auto temperature = column_of(table->header, "Temperature");
    const auto fluorescence = column_of(table->header, "Fluorescence");
    const auto derivative = column_of(table->header, "Derivative");
    if (!temperature || !fluorescence) {
        notes.emplace_back(
            "Melt Curve Raw Data sheet without Temperature and Fluorescence: not read");
        return;
    }
    std::map<Key, MeltBuild> curves;
    each_line(*table, run, [&](const Key& key, const ExportRow& row) {
        const auto t = cell_number(export_cell_at(row, *temperature));
        const auto f = cell_number(export_cell_at(row, *fluorescence));
        if (!t || !f) return;
        auto& curve = curves[key];
        curve.melt.temperatures.push_back(*t);
        curve.melt.fluorescence.push_back(*f);
        if (derivative)
            curve.derivative.push_back(
                cell_number(export_cell_at(row, *derivative)).value_or(kNaN));
    });
    std::uint64_t unmatched = 0;
    for (auto& [key, curve] : curves) {
        auto* data = home_of(run, key);
        if (!data) {
            ++unmatched;
            continue;
        }
        if (!curve.derivative.empty() &&
            curve.derivative.size() == curve.melt.temperatures.size()) {
            curve.melt.derivative =
                MeltDerivative{curve.melt.temperatures, std::move(curve.derivative)};
        }
        data->melt = std::move(curve.melt);
    }
    if (unmatched > 0) {
        notes.push_back(fmt::format(
            "{} melt curves of the export match no single result line (a well with several "
            "targets and a sheet that names none) and were left out",
            unmatched));
    }
}

} // namespace

void read_curve_sheets(const std::vector<ExportSheet>& sheets, Run& run,
                       std::vector<std::string>& notes) {
    read_amplification(sheets, run, notes);
    read_melt(sheets, run, notes);
}

} // namespace tarnwhistle::qpcr::results

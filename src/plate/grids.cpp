#include "plate/grids.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text/ascii.hpp"
#include "plate/cells.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::sheet {

std::optional<std::uint32_t> column_number(const SheetCell& cell) {
    if (const auto* n = std::get_if<NumberCell>(&cell)) {
        const double v = n->value;
        if (v >= 1 && v <= 999 && v == std::trunc(v)) return static_cast<std::uint32_t>(v);
        return std::nullopt;
    }
    const auto* t = std::get_if<TextCell>(&cell);
    if (!t) return std::nullopt;
    const std::string_view s = text::trim(t->text);
    if (s.empty() || s.size() > 3) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (v == 0) return std::nullopt;
    return v;
}

} // namespace tarnwhistle::plate::sheet

namespace tarnwhistle::plate::model {

using sheet::cell_of;
using sheet::SheetCell;
using sheet::SheetRow;

namespace {

enum class LabelKind : std::uint8_t { None, Upper, Lower, Double };

struct Label {
    LabelKind kind = LabelKind::None;
    std::uint32_t position = 0; // in the alphabet, or 26 × (first + 1) + second
};

Label row_label(const SheetCell& cell) {
    const auto* t = std::get_if<sheet::TextCell>(&cell);
    if (!t) return {};
    const std::string_view s = text::trim(t->text);
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    if (s.size() == 1 && upper(s[0]))
        return {LabelKind::Upper, static_cast<std::uint32_t>(s[0] - 'A')};
    if (s.size() == 1 && lower(s[0]))
        return {LabelKind::Lower, static_cast<std::uint32_t>(s[0] - 'a')};
    if (s.size() == 2 && upper(s[0]) && upper(s[1])) {
        return {LabelKind::Double, 26 * (static_cast<std::uint32_t>(s[0] - 'A') + 1) +
                                       static_cast<std::uint32_t>(s[1] - 'A')};
    }
    return {};
}

std::uint32_t plate_row(const Label& label, bool all_lower) {
    return label.kind == LabelKind::Lower && !all_lower ? label.position + 26 : label.position;
}

// The first row at or after a start whose label cell in one column is not a single lower-case
// letter, remembered per column so that the grids of one long label column share one scan.
class LowerRunCache {
public:
    std::size_t first_not_lower(const std::vector<SheetRow>& rows, std::size_t column,
                                std::size_t from) {
        Entry& e = entries_[column];
        if (e.valid && e.from <= from && from <= e.found) return e.found;
        std::size_t r = from;
        while (r < rows.size() && row_label(cell_of(rows, r, column)).kind == LabelKind::Lower)
            ++r;
        e = {true, from, r};
        return r;
    }

private:
    struct Entry {
        bool valid = false;
        std::size_t from = 0;
        std::size_t found = 0;
    };
    std::array<Entry, 64> entries_{};
};

// The grid whose header row is j and whose labels stand in column m, if there is one.
std::optional<PlateGrid> grid_at(const std::vector<SheetRow>& rows, std::size_t j, std::size_t m,
                                 LowerRunCache& cache) {
    if (sheet::column_number(cell_of(rows, j, m))) return std::nullopt;
    std::vector<std::uint32_t> columns;
    for (std::size_t c = m + 1;; ++c) {
        const auto n = sheet::column_number(cell_of(rows, j, c));
        if (!n || (!columns.empty() && *n != columns.back() + 1)) break;
        columns.push_back(*n);
    }
    if (columns.size() < 2 || j + 1 >= rows.size()) return std::nullopt;
    if (row_label(cell_of(rows, j + 1, m)).kind == LabelKind::None) return std::nullopt;
    // The run's labels are read only while they continue the grid: the first label that does not
    // go down the plate ends the grid, so a long label column is not walked once per grid. Whether
    // lower-case labels count after Z depends on the whole label run; its first label that is not
    // lower case is looked up once per column.
    std::vector<std::pair<std::size_t, Label>> labels;
    bool grid_all_lower = true;
    std::size_t r = j + 1;
    std::optional<std::uint32_t> previous;
    for (; r < rows.size(); ++r) {
        const Label label = row_label(cell_of(rows, r, m));
        if (label.kind == LabelKind::None) break;
        // Ordered as if lower case letters follow Z: within lower-case labels alone the order is
        // the same either way.
        const std::uint32_t value = plate_row(label, false);
        if (previous && value <= *previous) break;
        previous = value;
        grid_all_lower = grid_all_lower && label.kind == LabelKind::Lower;
        labels.emplace_back(r, label);
    }
    bool run_all_lower = grid_all_lower;
    if (run_all_lower && r < rows.size()) {
        const std::size_t other = cache.first_not_lower(rows, m, r);
        run_all_lower =
            other >= rows.size() || row_label(cell_of(rows, other, m)).kind == LabelKind::None;
    }
    PlateGrid grid;
    grid.corner = std::string(text::trim(sheet::cell_text(cell_of(rows, j, m))));
    grid.columns = std::move(columns);
    for (const auto& [row, label] : labels)
        grid.rows.emplace_back(row, plate_row(label, run_all_lower));
    grid.header_row = j;
    grid.label_column = m;
    grid.end_row = grid.rows.back().first + 1;
    return grid;
}

} // namespace

bool has_word(std::string_view lower, auto&& accept) {
    std::size_t i = 0;
    while (i < lower.size()) {
        const auto alnum = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        };
        if (!alnum(lower[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < lower.size() && alnum(lower[end]))
            ++end;
        if (accept(lower.substr(i, end - i))) return true;
        i = end;
    }
    return false;
}

inline bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<PlateGrid> find_grids(const std::vector<SheetRow>& rows) {
    std::vector<PlateGrid> grids;
    LowerRunCache cache;
    std::size_t j = 0;
    while (j < rows.size()) {
        std::optional<PlateGrid> found;
        const std::size_t limit = std::min<std::size_t>(rows[j].size(), 64);
        for (std::size_t m = 0; m < limit && !found; ++m)
            found = grid_at(rows, j, m, cache);
        if (!found) {
            ++j;
            continue;
        }
        j = found->end_row;
        grids.push_back(std::move(*found));
    }
    return grids;
}

std::vector<LabelledGrid> labelled_grids(const std::vector<SheetRow>& rows) {
    std::vector<LabelledGrid> out;
    std::size_t previous_end = 0;
    for (PlateGrid& grid : find_grids(rows)) {
        LabelledGrid labelled;
        for (std::size_t r = previous_end; r < grid.header_row; ++r) {
            if (!sheet::cell_at(rows, r).empty())
                labelled.titles.push_back(text::squash_fields(rows, r));
        }
        previous_end = grid.end_row;
        labelled.grid = std::move(grid);
        out.push_back(std::move(labelled));
    }
    return out;
}

void fill_grid(const sheet::Sheet& sheet, const PlateGrid& grid, ExportPlate& plate,
               std::uint32_t read, std::optional<double> time_s) {
    for (const auto& [sheet_row, plate_row] : grid.rows) {
        for (std::size_t k = 0; k < grid.columns.size(); ++k) {
            const SheetCell& cell = cell_of(sheet.rows, sheet_row, grid.label_column + 1 + k);
            push_value(plate, plate_row, grid.columns[k] - 1, read, time_s, std::nullopt, cell);
        }
    }
}

} // namespace tarnwhistle::plate::model

namespace tarnwhistle::plate::vendors {

ReadMode mode_from_label(std::string_view label) {
    const std::string l = core::text::to_ascii_lower(label);
    const auto has = [&](std::string_view s) { return l.find(s) != std::string::npos; };
    const bool absorbance_word = model::has_word(l, [](std::string_view w) {
        if (w.starts_with("od")) return model::all_digits(w.substr(2));
        return w.size() == 4 && w[0] == 'a' && model::all_digits(w.substr(1));
    });
    if (has("absorb") || l.starts_with("abs") || absorbance_word || has("optical density")) {
        return ReadMode::Absorbance;
    }
    if (has("alpha")) return ReadMode::Alpha;
    if (has("fluor") || has("htrf") || has("trf") || l == "fi" || has("(fi") || has("polariz")) {
        return ReadMode::Fluorescence;
    }
    if (has("lum")) return ReadMode::Luminescence;
    return ReadMode::Unknown;
}

} // namespace tarnwhistle::plate::vendors

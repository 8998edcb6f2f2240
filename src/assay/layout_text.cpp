// Layout text: a long list with one line per well, or plate-map blocks shaped like the plate.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "assay/layout.hpp"
#include "core/number_parse.hpp"
#include "core/saturating.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay::layout {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The lines of a layout text, each cut into cells when it is looked at.
class Rows {
public:
    Rows(std::vector<std::string_view> lines, char delimiter)
        : lines_(std::move(lines)), delimiter_(delimiter) {}
    std::size_t size() const { return lines_.size(); }
    std::vector<std::string> operator[](std::size_t i) const {
        return split_row(lines_[i], delimiter_);
    }

private:
    std::vector<std::string_view> lines_;
    char delimiter_;
};

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        std::string_view line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = lf + 1;
    }
}

char choose_delimiter(const std::vector<std::string_view>& lines) {
    std::size_t tabs = 0, commas = 0, semicolons = 0;
    for (std::size_t i = 0; i < lines.size() && i < 50; ++i) {
        for (char c : lines[i]) {
            tabs += c == '\t';
            commas += c == ',';
            semicolons += c == ';';
        }
    }
    if (tabs != 0 && tabs >= commas && tabs >= semicolons) return '\t';
    if (semicolons > commas) return ';';
    return ',';
}

bool is_well_word(std::string_view k) {
    return k == "well" || k == "wells" || k == "position" || k == "location" || k == "wellposition";
}

bool heads_long_list(const std::vector<std::string>& keys) {
    bool row = false, column = false;
    for (const std::string& k : keys) {
        if (is_well_word(k) || k == "wellid") return true;
        row = row || k == "row";
        column = column || k == "column" || k == "col";
    }
    return row && column;
}

// An unsigned decimal of at least 1, with an optional "+", that fits 32 bits.
std::optional<std::uint32_t> positive_number(std::string_view cell) {
    auto n = core::parse_integer<std::uint32_t>(cell);
    if (!n || *n == 0) return std::nullopt;
    return n;
}

const std::string& cell_at(const std::vector<std::string>& row, std::size_t i) {
    static const std::string empty;
    return i < row.size() ? row[i] : empty;
}

Parsed<PlateLayout> long_list(const Rows& rows, std::size_t header, std::string_view name) {
    const std::vector<std::string> head = rows[header];
    std::vector<std::string> keys;
    for (const std::string& cell : head)
        keys.push_back(normalize_key(cell));
    std::optional<std::size_t> well_col, row_col, column_col;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!well_col && is_well_word(keys[i])) well_col = i;
        if (!row_col && keys[i] == "row") row_col = i;
        if (!column_col && (keys[i] == "column" || keys[i] == "col")) column_col = i;
    }
    if (!well_col) {
        for (std::size_t i = 0; i < keys.size() && !well_col; ++i)
            if (keys[i] == "wellid") well_col = i;
    }
    struct FieldColumn {
        std::size_t index;
        LayoutField field;
    };
    std::vector<FieldColumn> fields;
    std::optional<std::string> header_unit;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (i == well_col || i == row_col || i == column_col || head[i].empty()) continue;
        LayoutField field = field_for_header(head[i]);
        if (field.kind == LayoutField::Kind::Concentration)
            if (auto unit = bracket_unit(head[i])) header_unit = std::move(unit);
        fields.push_back({i, std::move(field)});
    }

    PlateLayout layout;
    layout.sources.emplace_back(name);
    std::optional<std::string> cell_unit;
    for (std::size_t r = header + 1; r < rows.size(); ++r) {
        const std::vector<std::string> row = rows[r];
        if (std::all_of(row.begin(), row.end(), [](const std::string& c) { return c.empty(); }))
            continue;
        const std::size_t line = r + 1;
        WellKey key;
        if (well_col) {
            const std::string& cell = cell_at(row, *well_col);
            auto well = parse_well_name(cell);
            if (!well)
                return tl::unexpected(
                    fmt::format("{}: line {}: `{}` is not a well name", name, line, cell));
            key = *well;
        } else {
            const std::string& row_cell = cell_at(row, *row_col);
            std::optional<std::uint32_t> r0 = parse_row_letters(row_cell);
            if (!r0) {
                if (auto n = positive_number(row_cell)) r0 = *n - 1;
            }
            if (!r0)
                return tl::unexpected(
                    fmt::format("{}: line {}: bad row `{}`", name, line, row_cell));
            const std::string& column_cell = cell_at(row, *column_col);
            auto c = positive_number(column_cell);
            if (!c)
                return tl::unexpected(
                    fmt::format("{}: line {}: bad column `{}`", name, line, column_cell));
            key = WellKey{*r0, *c - 1};
        }
        WellLayout& well = well_entry(layout, key.first, key.second);
        for (const FieldColumn& f : fields)
            set_well_field(well, f.field, cell_at(row, f.index), cell_unit);
    }
    if (layout.wells.empty())
        return tl::unexpected(fmt::format("{}: the layout lists no wells", name));
    layout.unit = header_unit ? std::move(header_unit) : std::move(cell_unit);
    return layout;
}

// The column numbers of a block header: the cells from the second up to the first empty one,
// whole, at least 1 and consecutive.
std::optional<std::vector<std::uint32_t>> block_columns(const std::vector<std::string>& row) {
    if (row.size() < 2 || row[1].empty()) return std::nullopt;
    std::vector<std::uint32_t> columns;
    for (std::size_t i = 1; i < row.size() && !row[i].empty(); ++i) {
        auto v = core::parse_double(row[i]);
        if (!v || !(*v >= 1) || *v > 4294967295.0 || std::floor(*v) != *v) return std::nullopt;
        const auto c = core::saturating_cast<std::uint32_t>(*v);
        if (!columns.empty() && c != std::uint64_t{columns.back()} + 1) return std::nullopt;
        columns.push_back(c);
    }
    return columns;
}

std::size_t non_empty_cells(const std::vector<std::string>& row) {
    return static_cast<std::size_t>(
        std::count_if(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); }));
}

std::optional<std::uint32_t> block_row_letters(std::string_view cell) {
    if (cell.empty() || cell.size() > 3) return std::nullopt;
    return parse_row_letters(cell);
}

Parsed<PlateLayout> plate_map(const Rows& rows, std::string_view name) {
    PlateLayout layout;
    layout.sources.emplace_back(name);
    bool any_block = false;
    std::size_t i = 0;
    while (i < rows.size()) {
        const std::vector<std::string> header = rows[i];
        auto columns = block_columns(header);
        if (!columns) {
            ++i;
            continue;
        }
        any_block = true;
        std::string field_name = header[0];
        if (field_name.empty() && i > 0) {
            const std::vector<std::string> above = rows[i - 1];
            if (non_empty_cells(above) == 1)
                for (const std::string& c : above)
                    if (!c.empty()) field_name = c;
        }
        if (field_name.empty())
            return tl::unexpected(fmt::format(
                "{}: line {}: a plate-map block needs a field name in its corner cell (`role`, "
                "`sample`, `concentration`, …)",
                name, i + 1));
        if (!layout.unit) layout.unit = bracket_unit(field_name);
        const LayoutField field = field_for_header(field_name);
        std::size_t r = i + 1;
        std::optional<std::uint32_t> previous;
        for (; r < rows.size(); ++r) {
            const std::vector<std::string> row = rows[r];
            auto plate_row = block_row_letters(row.empty() ? std::string_view() : row[0]);
            if (!plate_row || (previous && *plate_row <= *previous)) break;
            previous = plate_row;
            for (std::size_t k = 0; k < columns->size(); ++k) {
                if (k + 1 >= row.size() || row[k + 1].empty()) continue;
                WellLayout& well = well_entry(layout, *plate_row, (*columns)[k] - 1);
                set_well_field(well, field, row[k + 1], layout.unit);
            }
        }
        i = r; // the row that ended the block may head the next one
    }
    if (!any_block)
        return tl::unexpected(fmt::format("{}: no plate-map block (a header of column numbers 1 2 "
                                          "3 …) and no `well` column found",
                                          name));
    return layout;
}

} // namespace

std::vector<std::string> split_row(std::string_view line, char delimiter) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    cell += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == delimiter) {
            cells.emplace_back(core::text::trim_white_space(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.emplace_back(core::text::trim_white_space(cell));
    return cells;
}

Parsed<PlateLayout> parse_layout_text(std::string_view text, std::string_view name) {
    while (text.starts_with(kBom))
        text.remove_prefix(kBom.size());
    const std::vector<std::string_view> lines = split_lines(text);
    const char delimiter = choose_delimiter(lines);
    const Rows rows(lines, delimiter);
    for (std::size_t i = 0; i < rows.size() && i < 20; ++i) {
        std::vector<std::string> keys;
        for (const std::string& cell : rows[i])
            keys.push_back(normalize_key(cell));
        if (heads_long_list(keys)) return long_list(rows, i, name);
    }
    return plate_map(rows, name);
}

} // namespace tarnwhistle::assay::layout

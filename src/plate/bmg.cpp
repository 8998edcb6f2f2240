#include "plate/bmg.hpp"

#include <map>

#include <fmt/format.h>

#include "core/saturating.hpp"
#include "core/text/ascii.hpp"
#include "plate/bmg_labels.hpp"
#include "plate/cells.hpp"
#include "plate/datetime.hpp"
#include "plate/dispatch.hpp"
#include "plate/grids.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::vendors::bmg {

using sheet::cell_of;
using sheet::is_blank;
using sheet::Sheet;
using sheet::SheetCell;
using sheet::SheetRow;

namespace {

namespace json = core::json;

using LayoutMap = std::map<std::string, std::map<std::string, std::string>>;

std::string text_at(const std::vector<SheetRow>& rows, std::size_t r, std::size_t c) {
    return sheet::cell_text_trimmed(cell_of(rows, r, c));
}

// The index of the row's last non-blank cell plus one.
std::size_t effective_length(const std::vector<SheetRow>& rows, std::size_t r) {
    if (r >= rows.size()) return 0;
    std::size_t n = rows[r].size();
    while (n > 0 && is_blank(rows[r][n - 1]))
        --n;
    return n;
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

const Sheet& choose_sheet(const std::vector<Sheet>& sheets) {
    for (const Sheet& s : sheets) {
        if (contains(s.name, "Microplate")) return s;
    }
    for (const Sheet& s : sheets) {
        if (contains(s.name, "End point") && !s.name.starts_with("Table")) return s;
    }
    for (const Sheet& s : sheets) {
        if (!model::find_grids(s.rows).empty()) return s;
    }
    return sheets.front();
}

enum class TableForm : std::uint8_t { Well, WellRow };

struct TableHeader {
    std::size_t row = 0;
    TableForm form = TableForm::Well;
    std::size_t id_columns = 1; // the first value column
    bool content = false;
};

std::optional<TableHeader> find_table_header(const std::vector<SheetRow>& rows) {
    using core::text::equals_ignore_ascii_case;
    for (std::size_t r = 0; r < std::min<std::size_t>(200, rows.size()); ++r) {
        TableHeader h{r, TableForm::Well, 1, false};
        if (equals_ignore_ascii_case(text_at(rows, r, 0), "well")) {
        } else if (equals_ignore_ascii_case(text_at(rows, r, 0), "well row") &&
                   equals_ignore_ascii_case(text_at(rows, r, 1), "well col")) {
            h.form = TableForm::WellRow;
            h.id_columns = 2;
        } else {
            continue;
        }
        if (equals_ignore_ascii_case(text_at(rows, r, h.id_columns), "content")) {
            h.content = true;
            ++h.id_columns;
        }
        if (effective_length(rows, r) > h.id_columns) return h;
    }
    return std::nullopt;
}

// The plate row of the letters of a Well Row table: A-Z, a-z (26-51) or two capitals.
std::optional<std::uint32_t> row_from_letters(std::string_view s) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (s.size() == 1 && upper(s[0])) return static_cast<std::uint32_t>(s[0] - 'A');
    if (s.size() == 1 && s[0] >= 'a' && s[0] <= 'z')
        return 26 + static_cast<std::uint32_t>(s[0] - 'a');
    if (s.size() == 2 && upper(s[0]) && upper(s[1])) {
        return static_cast<std::uint32_t>(s[0] - 64) * 26 + static_cast<std::uint32_t>(s[1] - 65);
    }
    return std::nullopt;
}

std::optional<double> numeric_value(const SheetCell& cell) {
    if (const auto* n = std::get_if<sheet::NumberCell>(&cell)) return n->value;
    if (const auto* t = std::get_if<sheet::TextCell>(&cell)) return text::is_number(t->text);
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> table_well(const std::vector<SheetRow>& rows,
                                                                  std::size_t r, TableForm form) {
    if (form == TableForm::Well) return model::parse_well(text_at(rows, r, 0));
    const auto row = row_from_letters(text_at(rows, r, 0));
    const auto column = numeric_value(cell_of(rows, r, 1));
    if (!row || !column || *column < 1 || *column > 999 || *column != std::trunc(*column)) {
        return std::nullopt;
    }
    return std::pair{*row, static_cast<std::uint32_t>(*column) - 1};
}

std::string well_name(std::uint32_t row, std::uint32_t column_number) {
    return fmt::format("{}{}", model::row_letters(row), column_number);
}

// The read of a table column title.
PlateRead table_read(std::string_view title, ReadMode mode) {
    const std::string_view label = strip_label_number(title);
    if (label.starts_with("Raw Data")) return read_from_label(label, mode);
    const std::size_t raw = label.find("Raw Data");
    PlateRead read;
    read.label = label.empty() ? "Unlabelled column" : std::string(label);
    read.calculated = true;
    if (raw == std::string_view::npos) return read;
    PlateRead base = read_from_label(label.substr(raw), mode);
    read.label = std::string(label);
    read.mode = base.mode;
    read.mode_basis = base.mode_basis;
    read.wavelength_nm = base.wavelength_nm;
    read.excitation_nm = base.excitation_nm;
    read.emission_nm = base.emission_nm;
    read.unit = std::move(base.unit);
    if (const auto it = base.settings.find("scanned_wavelength"); it != base.settings.end())
        read.settings.emplace(it->first, it->second);
    return read;
}

class Reader {
public:
    Reader(const Sheet& sheet, ExportPlate& plate, LayoutMap& layout, ReadMode mode)
        : sheet_(sheet), rows_(sheet.rows), plate_(plate), layout_(layout), mode_(mode) {}

    void read_table(const TableHeader& h);
    void read_grids(const std::vector<LabelledGrid>& grids);

private:
    const Sheet& sheet_;
    const std::vector<SheetRow>& rows_;
    ExportPlate& plate_;
    LayoutMap& layout_;
    ReadMode mode_;
};

void Reader::read_table(const TableHeader& h) {
    plate_.extra["export_view"] = "table";
    std::size_t second = h.row + 1;
    while (second < rows_.size() && effective_length(rows_, second) == 0)
        ++second;
    const std::string first_text = text_at(rows_, second, 0);
    const bool data_row = h.form == TableForm::WellRow ? row_from_letters(first_text).has_value()
                                                       : model::parse_well(first_text).has_value();
    std::vector<std::optional<double>> times, wavelengths;
    bool time_axis = false, wavelength_axis = false;
    std::size_t first_data = second;
    std::size_t column_count = effective_length(rows_, h.row);
    if (!data_row) {
        column_count = std::max(column_count, effective_length(rows_, second));
        const std::size_t values = column_count > h.id_columns ? column_count - h.id_columns : 0;
        const std::string id_text = text_at(rows_, second, h.id_columns - 1);
        const std::string lower = core::text::to_ascii_lower(id_text);
        if (lower.starts_with("wavelength")) {
            wavelength_axis = true;
            for (std::size_t k = 0; k < values; ++k)
                wavelengths.push_back(numeric_value(cell_of(rows_, second, h.id_columns + k)));
        } else {
            std::optional<double> factor;
            if (const std::size_t open = id_text.find('['); open != std::string::npos) {
                const std::size_t close = id_text.find(']', open + 1);
                if (close != std::string::npos) {
                    const std::string_view unit =
                        text::trim(std::string_view(id_text).substr(open + 1, close - open - 1));
                    if (unit == "s") factor = 1;
                    if (unit == "min") factor = 60;
                    if (unit == "h") factor = 3600;
                }
            }
            for (std::size_t k = 0; k < values; ++k) {
                const auto t = duration_seconds(text_at(rows_, second, h.id_columns + k),
                                                factor.has_value(), factor.value_or(1));
                if (!t) break;
                times.push_back(t);
            }
            time_axis = values > 0 && times.size() == values && lower.starts_with("time");
        }
        if (!time_axis && !wavelength_axis) {
            plate_.warnings.push_back(
                {core::Severity::Warning, "table_axis_not_decoded",
                 fmt::format("{}: the table's second header line ({}) is not a wavelength axis; "
                             "its values are not read",
                             plate_.name, quoted(id_text)),
                 std::nullopt});
            return;
        }
        plate_.read_type = time_axis ? ReadType::Kinetic : ReadType::Spectrum;
        first_data = second + 1;
        while (first_data < rows_.size() && effective_length(rows_, first_data) == 0)
            ++first_data;
    }

    // Titles, a blank one continuing the title on its left, and one read per distinct title.
    std::vector<std::uint32_t> read_of;
    std::map<std::string, std::uint32_t> title_reads;
    std::string title;
    for (std::size_t c = h.id_columns; c < column_count; ++c) {
        if (const std::string t = text_at(rows_, h.row, c); !t.empty()) title = t;
        auto it = title_reads.find(title);
        if (it == title_reads.end()) {
            it = title_reads.emplace(title, model::intern_read(plate_, table_read(title, mode_)))
                     .first;
        }
        read_of.push_back(it->second);
    }

    for (std::size_t r = first_data; r < rows_.size(); ++r) {
        if (effective_length(rows_, r) == 0) continue;
        const auto well = table_well(rows_, r, h.form);
        if (!well) break;
        const auto [row, column] = *well;
        if (h.content) {
            if (const std::string content = text_at(rows_, r, h.id_columns - 1); !content.empty())
                layout_["Content"][well_name(row, column + 1)] = content;
        }
        for (std::size_t k = 0; k < read_of.size(); ++k) {
            const std::optional<double> time = time_axis ? times[k] : std::nullopt;
            const std::optional<double> wavelength =
                wavelength_axis && k < wavelengths.size() ? wavelengths[k] : std::nullopt;
            model::push_value(plate_, row, column, read_of[k], time, wavelength,
                              cell_of(rows_, r, h.id_columns + k));
        }
    }
    plate_.header_row = h.row + 1;
}

void Reader::read_grids(const std::vector<LabelledGrid>& grids) {
    std::optional<double> time;
    std::optional<PlateRead> raw;
    std::size_t cycles = 0;
    for (const LabelledGrid& g : grids) {
        const auto& lines = g.titles;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            const auto cycle = cycle_time_text(*it);
            if (!cycle) continue;
            ++cycles;
            time = duration_seconds(*cycle, false, 1);
            if (!time) {
                plate_.warnings.push_back(
                    {core::Severity::Warning, "cycle_time_not_read",
                     fmt::format("{}: the cycle line {} gives no time this reader can read; its "
                                 "values have no time",
                                 plate_.name, quoted(*it)),
                     std::nullopt});
            }
            break;
        }
        std::string_view label;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->starts_with("Plate:") || cycle_time_text(*it)) continue;
            label = *it;
            break;
        }
        if (!plate_.header_row) plate_.header_row = g.grid.header_row + 1;
        const std::string_view rest = strip_label_number(label);
        if (rest.starts_with("Raw Data")) {
            raw = read_from_label(label, mode_);
            const std::uint32_t index = model::intern_read(plate_, *raw);
            model::fill_grid(sheet_, g.grid, plate_, index, time);
            continue;
        }
        if (contains(label, "Layout") || contains(label, "Content") ||
            contains(label, "Concentration") || contains(label, "Dilution")) {
            auto& block = layout_[std::string(rest)];
            for (const auto& [sheet_row, plate_row] : g.grid.rows) {
                for (std::size_t k = 0; k < g.grid.columns.size(); ++k) {
                    const SheetCell& cell = cell_of(rows_, sheet_row, g.grid.label_column + 1 + k);
                    if (is_blank(cell)) continue;
                    block[well_name(plate_row, g.grid.columns[k])] = sheet::cell_text_trimmed(cell);
                }
            }
            continue;
        }
        PlateRead read;
        read.label = label.empty() ? "Unlabelled matrix" : std::string(rest);
        read.calculated = true;
        if (raw) {
            read.mode = raw->mode;
            read.mode_basis = raw->mode_basis;
            read.wavelength_nm = raw->wavelength_nm;
            read.excitation_nm = raw->excitation_nm;
            read.emission_nm = raw->emission_nm;
        }
        const std::uint32_t index = model::intern_read(plate_, std::move(read));
        model::fill_grid(sheet_, g.grid, plate_, index, time);
    }
    if (cycles > 1) plate_.read_type = ReadType::Kinetic;
}

// The protocol entries of the "Protocol Information" sheets, later entries replacing earlier.
std::map<std::string, std::string> protocol_entries(const std::vector<Sheet>& sheets) {
    std::map<std::string, std::string> out;
    for (const Sheet& s : sheets) {
        if (s.name != "Protocol Information") continue;
        for (std::size_t r = 0; r < s.rows.size(); ++r) {
            const std::vector<std::string> texts = sheet::cell_at(s.rows, r);
            if (texts.size() < 2) continue;
            std::string_view name = texts[0];
            while (name.ends_with(':'))
                name.remove_suffix(1);
            name = text::trim(name);
            if (name.starts_with("User")) continue;
            out[std::string(name)] = texts[1];
        }
    }
    return out;
}

std::optional<std::string> instrument_from_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!core::text::equals_ignore_ascii_case(parts[i], "bmg")) continue;
        if (i + 1 >= parts.size()) return std::nullopt;
        const std::string_view next = parts[i + 1];
        if (next.empty() || core::text::equals_ignore_ascii_case(next, "mars") ||
            core::text::equals_ignore_ascii_case(next, "smart control")) {
            return std::nullopt;
        }
        return std::string(next);
    }
    return std::nullopt;
}

// The first row above `limit` that names the detection mode, with its text.
std::optional<std::pair<ReadMode, std::string>> read_mode_line(const std::vector<SheetRow>& rows,
                                                               std::size_t limit) {
    for (std::size_t r = 0; r < limit; ++r) {
        const std::string first = text_at(rows, r, 0);
        if (contains(first, ":") || first.size() > 60) continue;
        const ReadMode mode = mode_from_label(first);
        if (mode == ReadMode::Unknown) continue;
        std::string line = text::squash_fields(rows, r);
        if (line.size() >= 61) line = first;
        return std::pair{mode, std::move(line)};
    }
    return std::nullopt;
}

} // namespace

PlateExport read_bmg_export(const sheet::SheetSet& sheets, bool smart_control) {
    PlateExport e;
    e.dialect = smart_control ? PlateDialect::BmgSmartControl : PlateDialect::BmgMars;
    e.origin = sheets.origin;
    if (sheets.sheets.empty()) return e;

    const Sheet& chosen = choose_sheet(sheets.sheets);
    const std::vector<SheetRow>& rows = chosen.rows;
    e.sheets_read.push_back(chosen.name);
    for (const Sheet& s : sheets.sheets) {
        if (s.name == "Protocol Information") e.sheets_read.push_back(s.name);
    }

    const std::vector<LabelledGrid> grids = model::labelled_grids(rows);
    std::optional<TableHeader> table;
    std::size_t limit = rows.size();
    if (!grids.empty()) {
        limit = grids.front().grid.header_row;
    } else if ((table = find_table_header(rows))) {
        limit = table->row;
    }

    for (std::size_t r = 0; r < std::min<std::size_t>(limit, 40); ++r) {
        for (auto& pair : text::colon_pairs(rows, r))
            e.metadata.push_back(std::move(pair));
    }
    ReadMode mode = ReadMode::Unknown;
    if (auto line = read_mode_line(rows, limit)) {
        mode = line->first;
        model::push_metadata(e.metadata, "Read mode", line->second);
    }

    const std::map<std::string, std::string> protocol = protocol_entries(sheets.sheets);
    if (!protocol.empty()) {
        json::Object o;
        for (const auto& [name, value] : protocol)
            o.push_back(name, value);
        e.extra["protocol"] = std::move(o);
    }

    const auto header = [&](std::string_view name) { return text::header_value(e.metadata, name); };
    if (const auto path = header("Path")) e.model = instrument_from_path(*path);
    e.protocol = header("Test name");
    e.operator_name = header("User");
    if (const auto date = header("Date")) {
        const auto time = header("Time");
        datetime::timestamp_from_parts(
            e, *date, time ? std::optional<std::string_view>(*time) : std::nullopt);
    }
    const auto id1 = header("ID1");
    std::optional<std::string> plate_type;
    if (const auto it = protocol.find("Microplate name"); it != protocol.end())
        plate_type = it->second;
    ExportPlate plate = model::new_plate(std::move(plate_type), id1, e.acquired_at);
    plate.barcode = id1;
    if (!chosen.name.empty()) plate.sheet = chosen.name;
    for (const auto& [name, key] :
         {std::pair{"ID2", "id2"}, std::pair{"ID3", "id3"}, std::pair{"Test run no.", "test_run"},
          std::pair{"Test ID", "test_id"}}) {
        if (const auto v = header(name)) {
            const std::string_view trimmed = text::trim(*v);
            if (!trimmed.empty()) plate.extra[key] = std::string(trimmed);
        }
    }

    LayoutMap layout;
    Reader reader(chosen, plate, layout, mode);
    if (table) reader.read_table(*table);
    reader.read_grids(grids);

    if (!layout.empty()) {
        json::Object blocks;
        for (const auto& [label, wells] : layout) {
            json::Object o;
            for (const auto& [well, text] : wells)
                o.push_back(well, text);
            blocks.push_back(label, std::move(o));
        }
        plate.extra["layout"] = std::move(blocks);
    }
    e.plates.push_back(std::move(plate));
    return e;
}

} // namespace tarnwhistle::plate::vendors::bmg

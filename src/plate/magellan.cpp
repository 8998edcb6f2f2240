#include "plate/magellan.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/text/ascii.hpp"
#include "plate/datetime.hpp"
#include "plate/grids.hpp"
#include "plate/tecan_cells.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::vendors::tecan {

using sheet::Sheet;
using sheet::SheetRow;

namespace {

using Rows = std::vector<SheetRow>;
using Section = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kDateMark = "Date of measurement:";
constexpr std::string_view kTimeMark = "/Time of measurement:";
constexpr std::string_view kSerialMark = "Instrument serial number:";
constexpr std::string_view kMeasTemperatureMark = "Meas. temperature:";

bool has_well_positions(const Rows& rows, std::size_t r) {
    if (r >= rows.size()) return false;
    return std::any_of(rows[r].begin(), rows[r].end(), [](const sheet::SheetCell& c) {
        return sheet::cell_text_trimmed(c) == "Well positions";
    });
}

std::optional<std::size_t> header_row_of(const Sheet& s) {
    for (std::size_t r = 0; r < std::min<std::size_t>(3, s.rows.size()); ++r) {
        if (has_well_positions(s.rows, r)) return r;
    }
    return std::nullopt;
}

// The line names a file with this extension (any ASCII case); the name is what follows the last
// "/", a trailing "/" ignored, and its "." is not its first character.
bool names_file_with(std::string_view line, std::string_view extension) {
    if (line.ends_with('/')) line.remove_suffix(1);
    const std::size_t slash = line.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? line : line.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return core::text::equals_ignore_ascii_case(name.substr(dot + 1), extension);
}

bool has_path(std::string_view line) {
    return line.find('/') != std::string_view::npos || line.find('\\') != std::string_view::npos;
}

bool is_section_key(std::string_view key) {
    return key == "Measurement mode" || key == "Measurement wavelength" ||
           key == "Excitation wavelength" || key == "Emission wavelength" || key == "Unit" ||
           key == "Number of flashes" || key == "Plate definition file";
}

struct Footer {
    std::vector<Section> sections{};
    Section general{};
    std::map<std::string, double, std::less<>> measured_temperatures{};
};

Section& last_section(Footer& f) {
    if (f.sections.empty()) f.sections.emplace_back();
    return f.sections.back();
}

Footer read_footer(const std::vector<std::string>& lines, PlateExport& e) {
    Footer f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.starts_with(kDateMark)) {
            const std::string_view rest = line.substr(kDateMark.size());
            const std::size_t at = rest.find(kTimeMark);
            const std::string_view date = text::trim(rest.substr(0, at));
            const std::string_view time = at == std::string_view::npos
                                              ? std::string_view()
                                              : text::trim(rest.substr(at + kTimeMark.size()));
            model::push_metadata(e.metadata, "Date of measurement", date);
            model::push_metadata(e.metadata, "Time of measurement", time);
            datetime::timestamp_from_parts(
                e, date, time.empty() ? std::nullopt : std::optional<std::string_view>(time));
        } else if (names_file_with(line, "mth")) {
            if (has_path(line)) {
                model::push_metadata(e.metadata, "Method path", line);
            } else {
                model::push_metadata(e.metadata, "Method", line);
                e.protocol = std::string(line);
            }
        } else if (names_file_with(line, "wsp")) {
            if (has_path(line)) {
                model::push_metadata(e.metadata, "Workspace path", line);
            } else {
                model::push_metadata(e.metadata, "Workspace", line);
                e.experiment = std::string(line);
            }
        } else if (line.starts_with(kSerialMark)) {
            const std::string_view v = text::trim(line.substr(kSerialMark.size()));
            e.serial_number = std::string(v);
            model::push_metadata(e.metadata, "Instrument serial number", v);
            if (i >= 2) {
                e.operator_name = lines[i - 2];
                e.model = lines[i - 1];
                model::push_metadata(e.metadata, "User", lines[i - 2]);
                model::push_metadata(e.metadata, "Device", lines[i - 1]);
            }
        } else if (line.size() >= 12 && line.starts_with("Measurement ") && line.ends_with(':') &&
                   text::leading_number(line)) {
            f.sections.emplace_back();
        } else if (line.starts_with(kMeasTemperatureMark)) {
            const std::string_view rest = line.substr(kMeasTemperatureMark.size());
            const std::size_t colon = rest.rfind(':');
            if (colon == std::string_view::npos) continue;
            if (const auto t = text::leading_number(rest.substr(colon + 1)))
                f.measured_temperatures[std::string(text::trim(rest.substr(0, colon)))] = *t;
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string key(text::trim(line.substr(0, colon)));
            std::string value(text::trim(line.substr(colon + 1)));
            if (is_section_key(key)) {
                last_section(f)[key] = std::move(value);
            } else {
                model::push_metadata(e.metadata, key, value);
                f.general[std::move(key)] = std::move(value);
            }
        } else if (line == "Absorbance" || line == "Fluorescence" || line == "Luminescence") {
            last_section(f)["Measurement mode"] = std::string(line);
        }
    }
    return f;
}

std::optional<std::string> value_of(const Section* s, std::string_view key) {
    if (!s) return std::nullopt;
    const auto it = s->find(key);
    return it == s->end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::string> plate_definition(const Footer& f) {
    for (const Section& s : f.sections) {
        if (auto v = value_of(&s, "Plate definition file")) return v;
    }
    return std::nullopt;
}

std::string plate_name(const std::vector<std::string>& names, const Footer& f) {
    if (!names.empty()) return names.front();
    if (const auto d = value_of(&f.general, "Plate Description")) {
        const std::size_t open = d->find('[');
        if (open != std::string::npos) {
            std::string_view rest = std::string_view(*d).substr(open + 1);
            rest = rest.substr(0, std::min(rest.find('['), rest.size()));
            return std::string(rest.substr(0, std::min(rest.find(']'), rest.size())));
        }
    }
    if (const auto file = plate_definition(f)) return file->substr(0, file->find('.'));
    return "Plate 1";
}

PlateRead column_read(const std::string& header, const Section* section,
                      std::optional<double> temperature) {
    PlateRead read;
    read.label = header;
    const auto mode = value_of(section, "Measurement mode");
    read.mode = mode ? mode_from_label(*mode) : ReadMode::Unknown;
    read.mode_basis = read.mode == ReadMode::Unknown ? ModeBasis::Undetermined : ModeBasis::Stated;
    const auto number = [&](std::string_view key) -> std::optional<double> {
        const auto v = value_of(section, key);
        return v ? text::leading_number(*v) : std::nullopt;
    };
    read.excitation_nm = number("Excitation wavelength");
    read.emission_nm = number("Emission wavelength");
    read.wavelength_nm = number("Measurement wavelength");
    if (read.mode != ReadMode::Absorbance && read.excitation_nm) read.wavelength_nm.reset();
    read.unit = value_of(section, "Unit");
    if (const auto flashes = value_of(section, "Number of flashes")) {
        if (const auto n = text::is_number(*flashes)) read.settings["flashes"] = *n;
    }
    if (temperature) read.settings["temperature_c"] = *temperature;
    return read;
}

// The sheet holding the table (the first whose top rows name "Well positions", else the first
// sheet) and its header row.
std::pair<const Sheet*, std::size_t> choose_sheet(const std::vector<Sheet>& sheets) {
    for (const Sheet& s : sheets) {
        if (const auto header = header_row_of(s)) return {&s, *header};
    }
    return {&sheets.front(), 0};
}

struct Columns {
    std::size_t well = 0;
    std::optional<std::size_t> plate{};
    std::vector<std::pair<std::size_t, std::string>> values{}; // (column, header), column order
};

Columns read_columns(const Rows& rows, std::size_t header) {
    Columns out;
    const std::size_t width = tecan::row_size(rows, header);
    for (std::size_t c = 0; c < width; ++c) {
        if (sheet::cell_text_trimmed(rows[header][c]) == "Well positions") {
            out.well = c;
            break;
        }
    }
    for (std::size_t c = 0; c < width; ++c) {
        std::string t = sheet::cell_text_trimmed(rows[header][c]);
        if (c == out.well) continue;
        if (!out.plate && t == "Plate") {
            out.plate = c;
            continue;
        }
        if (!t.empty()) out.values.emplace_back(c, std::move(t));
    }
    return out;
}

struct WellRow {
    std::size_t row;
    std::uint32_t plate_row;
    std::uint32_t plate_column;
};

// The rows of the table below its header: the well rows, the plate names they give in first-seen
// order, the time and temperature rows above the first well, and the row that ends the table.
struct WellTable {
    std::vector<WellRow> wells{};
    std::vector<std::string> plate_names{};
    std::map<std::size_t, double> times{}, temperatures{}; // by value column
    std::optional<std::size_t> end{};
};

// A row above the wells: per value column, a time ("12 s") or a temperature ("23.1 °C").
void read_axis_row(const SheetRow& row, const Columns& columns, WellTable& table) {
    for (const auto& [c, head] : columns.values) {
        if (c >= row.size()) break;
        const std::string v = sheet::cell_text_trimmed(row[c]);
        const auto seconds = v.ends_with('s')
                                 ? text::is_number(std::string_view(v).substr(0, v.size() - 1))
                                 : std::nullopt;
        if (seconds) {
            table.times[c] = *seconds;
        } else if (v.find("\xC2\xB0"
                          "C") != std::string::npos ||
                   v.ends_with('C')) {
            if (const auto t_c = text::leading_number(v)) table.temperatures[c] = *t_c;
        }
    }
}

WellTable read_well_table(const Rows& rows, std::size_t header, const Columns& columns) {
    WellTable table;
    std::unordered_set<std::string> seen_names;
    for (std::size_t r = header + 1; r < rows.size(); ++r) {
        const std::string t = sheet::cell_text_trimmed(cell_of(rows, r, columns.well));
        if (const auto well = model::parse_well(t)) {
            table.wells.push_back({r, well->first, well->second});
            if (columns.plate) {
                std::string name = sheet::cell_text_trimmed(cell_of(rows, r, *columns.plate));
                if (!name.empty() && seen_names.insert(name).second)
                    table.plate_names.push_back(std::move(name));
            }
        } else if (!table.wells.empty()) {
            table.end = r;
            break;
        } else if (t.empty()) {
            read_axis_row(rows[r], columns, table);
        }
    }
    return table;
}

// The non-empty lines after the table, each row's fields squashed into one text.
std::vector<std::string> footer_lines(const Rows& rows, std::optional<std::size_t> table_end) {
    std::vector<std::string> lines;
    if (!table_end) return lines;
    for (std::size_t r = *table_end; r < rows.size(); ++r) {
        std::string line = text::squash_fields(rows, r);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

ExportPlate new_magellan_plate(const PlateExport& e, const Sheet& s, std::size_t header,
                               const WellTable& table, const Footer& footer) {
    std::optional<std::string> plate_type = value_of(&footer.general, "Plate Description");
    if (!plate_type) plate_type = plate_definition(footer);
    ExportPlate plate = model::new_plate(std::move(plate_type),
                                         plate_name(table.plate_names, footer), e.acquired_at);
    plate.sheet = s.name;
    plate.header_row = header + 1;
    const bool kinetic = std::any_of(table.times.begin(), table.times.end(),
                                     [](const auto& t) { return t.second > 0; });
    plate.read_type = kinetic ? ReadType::Kinetic : ReadType::Endpoint;
    if (table.plate_names.size() >= 2) {
        core::json::Array names;
        for (const std::string& n : table.plate_names)
            names.emplace_back(n);
        plate.extra["plates"] = std::move(names);
    }
    return plate;
}

// One read per value column, with the footer section of its position, its temperature and,
// in a kinetic table, its time; then the column's filled cells.
void record_columns(ExportPlate& plate, const Rows& rows, const Columns& columns,
                    const WellTable& table, const Footer& footer) {
    // Each value column's filled cells, row by row; gathered in one pass over the well rows so a
    // wide header over short rows costs no more than the cells themselves.
    std::vector<std::vector<std::size_t>> filled(columns.values.size());
    for (std::size_t w = 0; w < table.wells.size(); ++w) {
        const SheetRow& row = rows[table.wells[w].row];
        for (std::size_t k = 0; k < columns.values.size() && columns.values[k].first < row.size();
             ++k) {
            if (!std::holds_alternative<sheet::EmptyCell>(row[columns.values[k].first]))
                filled[k].push_back(w);
        }
    }
    const bool kinetic = plate.read_type == ReadType::Kinetic;
    for (std::size_t k = 0; k < columns.values.size(); ++k) {
        const auto& [column, head] = columns.values[k];
        const Section* section = footer.sections.empty()      ? nullptr
                                 : k < footer.sections.size() ? &footer.sections[k]
                                                              : &footer.sections.front();
        std::optional<double> temperature;
        if (const auto m = footer.measured_temperatures.find(head);
            m != footer.measured_temperatures.end()) {
            temperature = m->second;
        } else if (const auto t = table.temperatures.find(column); t != table.temperatures.end()) {
            temperature = t->second;
        }
        if (temperature && !plate.temperature_c) plate.temperature_c = temperature;
        const std::uint32_t read =
            model::intern_read(plate, column_read(head, section, temperature));
        std::optional<double> time;
        if (kinetic) {
            if (const auto t = table.times.find(column); t != table.times.end()) time = t->second;
        }
        for (const std::size_t w : filled[k]) {
            const WellRow& well = table.wells[w];
            model::push_value(plate, well.plate_row, well.plate_column, read, time, std::nullopt,
                              rows[well.row][column]);
        }
    }
}

} // namespace

PlateExport read_magellan_export(const sheet::SheetSet& sheets) {
    PlateExport e;
    e.dialect = PlateDialect::TecanMagellan;
    e.origin = sheets.origin;
    if (sheets.sheets.empty()) return e;
    const auto [chosen, header] = choose_sheet(sheets.sheets);
    const Rows& rows = chosen->rows;
    e.sheets_read.push_back(chosen->name);

    const Columns columns = read_columns(rows, header);
    const WellTable table = read_well_table(rows, header, columns);
    const std::vector<std::string> lines = footer_lines(rows, table.end);
    const Footer footer = read_footer(lines, e);
    core::json::Array line_list;
    for (const std::string& l : lines)
        line_list.emplace_back(l);
    e.extra["metadata_lines"] = std::move(line_list);

    ExportPlate plate = new_magellan_plate(e, *chosen, header, table, footer);
    record_columns(plate, rows, columns, table, footer);
    e.plates.push_back(std::move(plate));
    return e;
}

} // namespace tarnwhistle::plate::vendors::tecan

#include "plate/skanit.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/text/ascii.hpp"
#include "plate/datetime.hpp"
#include "plate/grids.hpp"
#include "plate/skanit_layouts.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::vendors::skanit {

using sheet::Sheet;
using sheet::SheetRow;

namespace {

using Rows = std::vector<SheetRow>;

constexpr std::string_view kResults = "Measurement results";
constexpr std::string_view kLayouts = "Layout definitions";
constexpr std::string_view kRunLog = "Run log";

bool is_information_sheet(std::string_view name) {
    return name == "General information" || name == "Session information" ||
           name == "Instrument information" || name == "Protocol parameters";
}

std::string first_cell(const Rows& rows, std::size_t r) {
    if (r >= rows.size() || rows[r].empty()) return {};
    return sheet::cell_text_trimmed(rows[r][0]);
}

bool is_results_sheet(const Sheet& s) {
    return first_cell(s.rows, 0) == kResults;
}

std::string section_key(std::string_view name) {
    std::string key = core::text::to_ascii_lower(name);
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

// Rows with at least two non-blank cells: the first two of them as key and value.
std::vector<std::pair<std::string, std::string>> key_value_rows(const Rows& rows) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string> texts = sheet::cell_at(rows, r);
        if (texts.size() >= 2) out.emplace_back(std::move(texts[0]), std::move(texts[1]));
    }
    return out;
}

std::optional<std::string> metadata_value(const PlateExport& e, std::string_view sheet_name,
                                          std::string_view key) {
    const std::string name = fmt::format("{} / {}", sheet_name, key);
    for (const auto& [k, v] : e.metadata) {
        if (k == name) return v;
    }
    return std::nullopt;
}

void read_information(const Sheet& s, PlateExport& e) {
    const auto pairs = key_value_rows(s.rows);
    core::json::Array list;
    for (const auto& [k, v] : pairs) {
        list.emplace_back(core::json::Array{k, v});
        if (s.name != kRunLog)
            model::push_metadata(e.metadata, fmt::format("{} / {}", s.name, k), v);
    }
    e.extra[section_key(s.name)] = std::move(list);
}

void set_export_fields(PlateExport& e) {
    e.model = metadata_value(e, "Instrument information", "Name");
    e.serial_number = metadata_value(e, "Instrument information", "Serial number");
    if (auto v = metadata_value(e, "General information", "Report generated with SW version")) {
        const std::size_t at = v->rfind("ver. ");
        const std::string_view rest =
            at == std::string::npos ? std::string_view(*v) : std::string_view(*v).substr(at + 5);
        e.software_version = std::string(text::trim(rest));
    }
    e.experiment = metadata_value(e, "Session information", "Session name");
    if (const auto when = metadata_value(e, "Session information", "Execution time"))
        datetime::timestamp_from_parts(e, *when, std::nullopt);
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// The mode of a measuring step, or none for a step the software calculated.
std::optional<ReadMode> step_mode(std::string_view step) {
    const ReadMode m = mode_from_label(step);
    const std::string lower = core::text::to_ascii_lower(step);
    if (m == ReadMode::Unknown || contains(lower, "subtraction") || contains(lower, "curve") ||
        contains(lower, "ratio")) {
        if (step.size() > 10 && lower.starts_with("photometric")) return ReadMode::Absorbance;
        return std::nullopt;
    }
    return m;
}

std::optional<double> positive(std::optional<double> x) {
    return x && *x > 0 ? x : std::nullopt;
}

class Reader {
public:
    explicit Reader(PlateExport& e) : e_(e) {}

    void read_results(const Sheet& s) {
        const Rows& rows = s.rows;
        const std::string step = rows.size() >= 5 ? first_cell(rows, 4) : std::string();
        const std::string date = rows.size() >= 3 ? first_cell(rows, 2) : std::string();
        const std::optional<ReadMode> mode = step_mode(step);
        std::string current = "Plate 1";
        std::size_t previous_end = 0;
        for (const PlateGrid& grid : model::find_grids(rows)) {
            std::vector<std::string> labels;
            for (std::size_t r = previous_end; r < grid.header_row; ++r) {
                std::string t = first_cell(rows, r);
                if (!t.empty()) labels.push_back(std::move(t));
            }
            previous_end = grid.end_row;
            if (grid.corner == "Sample") {
                set_layout(rows, grid, current);
                continue;
            }
            current = plate_label(labels, step).value_or(current);
            ExportPlate& plate = plate_for(current, s, grid, date);
            PlateRead read =
                mode ? measured_read(*mode, grid.corner, labels) : calculated_read(current);
            read.label = fmt::format("{} ({})", step, grid.corner);
            read.settings["step"] = step;
            if (mode) measured_[current] = read;
            const std::uint32_t index = model::intern_read(plate, std::move(read));
            for (const auto& [sheet_row, plate_row] : grid.rows) {
                const SheetRow& row = rows[sheet_row];
                for (std::size_t j = 0; j < grid.columns.size(); ++j) {
                    const std::size_t c = grid.label_column + 1 + j;
                    if (c >= row.size()) break;
                    model::push_value(plate, plate_row, grid.columns[j] - 1, index, std::nullopt,
                                      std::nullopt, row[c]);
                }
            }
        }
    }

    void attach_layouts(const Sheet& s) {
        for (auto& [name, layout] : read_layout_definitions(s.rows)) {
            ExportPlate* plate = find(name);
            if (!plate && plates_.size() == 1) plate = &plates_.begin()->second;
            if (!plate) continue;
            core::json::Object fields;
            for (const auto& [field, wells] : layout) {
                core::json::Object by_well;
                for (const auto& [well, t] : wells)
                    by_well.push_back(well, t);
                fields.push_back(field, std::move(by_well));
            }
            plate->extra["layout_definitions"] = std::move(fields);
        }
    }

    void finish() {
        for (const std::string& label : order_)
            e_.plates.push_back(std::move(plates_.at(label)));
    }

private:
    ExportPlate* find(const std::string& label) {
        const auto it = plates_.find(label);
        return it == plates_.end() ? nullptr : &it->second;
    }

    ExportPlate& plate_for(const std::string& label, const Sheet& s, const PlateGrid& grid,
                           const std::string& date) {
        if (ExportPlate* p = find(label)) return *p;
        ExportPlate plate = model::new_plate(
            std::nullopt, label, datetime::normalize_timestamp(date, std::nullopt).text);
        plate.header_row = grid.header_row + 1;
        plate.sheet = s.name;
        plate.read_type = ReadType::Endpoint;
        order_.push_back(label);
        return plates_.emplace(label, std::move(plate)).first->second;
    }

    void set_layout(const Rows& rows, const PlateGrid& grid, const std::string& label) {
        ExportPlate* plate = find(label);
        if (!plate) return;
        std::map<std::string, std::string> wells;
        for (const auto& [sheet_row, plate_row] : grid.rows) {
            const SheetRow& row = rows[sheet_row];
            for (std::size_t j = 0; j < grid.columns.size(); ++j) {
                const std::size_t c = grid.label_column + 1 + j;
                if (c >= row.size()) break;
                std::string t = sheet::cell_text_trimmed(row[c]);
                if (!t.empty())
                    wells[fmt::format("{}{}", model::row_letters(plate_row), grid.columns[j])] =
                        std::move(t);
            }
        }
        core::json::Object layout;
        for (auto& [well, t] : wells)
            layout.push_back(well, std::move(t));
        plate->extra["layout"] = std::move(layout);
    }

    static std::optional<std::string> plate_label(const std::vector<std::string>& labels,
                                                  const std::string& step) {
        for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
            const std::string& l = *it;
            if (l.empty() || l.starts_with("Wavelength") || l.starts_with("Excitation") ||
                l.starts_with("Emission") || l == step || contains(l, ":"))
                continue;
            return l;
        }
        return std::nullopt;
    }

    static std::optional<std::string> last_with(const std::vector<std::string>& labels,
                                                std::string_view prefix) {
        for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
            if (it->starts_with(prefix)) return *it;
        }
        return std::nullopt;
    }

    static PlateRead measured_read(ReadMode mode, const std::string& corner,
                                   const std::vector<std::string>& labels) {
        PlateRead read;
        read.mode = mode;
        read.mode_basis = ModeBasis::Stated;
        if (!corner.empty()) read.unit = corner;
        const auto wavelength_label = last_with(labels, "Wavelength");
        const auto excitation_label = last_with(labels, "Excitation");
        const auto emission_label = last_with(labels, "Emission");
        const std::optional<double> wavelength =
            wavelength_label ? positive(text::leading_number(*wavelength_label)) : std::nullopt;
        if (mode == ReadMode::Absorbance) {
            read.wavelength_nm = wavelength;
        } else if (mode == ReadMode::Luminescence) {
            read.emission_nm = wavelength;
        } else if (mode == ReadMode::Fluorescence || mode == ReadMode::Alpha) {
            if (excitation_label) read.excitation_nm = text::leading_number(*excitation_label);
            const std::optional<double> emission =
                emission_label ? text::leading_number(*emission_label) : std::nullopt;
            read.emission_nm = emission ? emission : wavelength;
        }
        return read;
    }

    PlateRead calculated_read(const std::string& label) const {
        PlateRead read;
        if (const auto it = measured_.find(label); it != measured_.end()) {
            read.mode = it->second.mode;
            read.mode_basis = it->second.mode_basis;
            read.wavelength_nm = it->second.wavelength_nm;
            read.excitation_nm = it->second.excitation_nm;
            read.emission_nm = it->second.emission_nm;
        }
        read.calculated = true;
        return read;
    }

    PlateExport& e_;
    std::map<std::string, ExportPlate> plates_{};
    std::vector<std::string> order_{};
    std::map<std::string, PlateRead> measured_{};
};

} // namespace

bool is_skanit_section(const Sheet& s) {
    return is_information_sheet(s.name) || s.name == kRunLog || s.name == kLayouts ||
           is_results_sheet(s);
}

PlateExport read_skanit_export(const sheet::SheetSet& sheets) {
    PlateExport e;
    e.dialect = PlateDialect::Skanit;
    e.origin = sheets.origin;
    for (const Sheet& s : sheets.sheets) {
        if (is_skanit_section(s)) e.sheets_read.push_back(s.name);
    }
    for (const Sheet& s : sheets.sheets) {
        if (is_information_sheet(s.name) || s.name == kRunLog) read_information(s, e);
    }
    set_export_fields(e);
    Reader reader(e);
    for (const Sheet& s : sheets.sheets) {
        if (is_results_sheet(s)) reader.read_results(s);
    }
    const auto layouts = std::find_if(sheets.sheets.begin(), sheets.sheets.end(),
                                      [](const Sheet& s) { return s.name == kLayouts; });
    if (layouts != sheets.sheets.end()) reader.attach_layouts(*layouts);
    reader.finish();
    return e;
}

} // namespace tarnwhistle::plate::vendors::skanit

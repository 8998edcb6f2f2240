#include "plate/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/number_parse.hpp"
#include "core/text/utf8_decode.hpp"
#include "plate/cells.hpp"
#include "plate/datetime.hpp"
#include "plate/gen5_split.hpp"
#include "plate/grids.hpp"
#include "plate/icontrol.hpp"
#include "plate/identify.hpp"
#include "plate/text.hpp"
#include "plate/vendors.hpp"

namespace tarnwhistle::plate {

using sheet::Sheet;
using sheet::SheetCell;

namespace {

PlateExport fresh_export(PlateDialect dialect, const sheet::SheetSet& sheets) {
    PlateExport e;
    e.origin = sheets.origin;
    e.dialect = dialect;
    return e;
}

bool is_numeric(const SheetCell& cell) {
    if (std::holds_alternative<sheet::NumberCell>(cell)) return true;
    const auto* t = std::get_if<sheet::TextCell>(&cell);
    return t && text::is_number(t->text).has_value();
}

bool grid_has_number(const Sheet& s, const PlateGrid& grid) {
    for (const auto& [r, plate_row] : grid.rows) {
        for (std::size_t k = 0; k < grid.columns.size(); ++k) {
            if (is_numeric(sheet::cell_of(s.rows, r, grid.label_column + 1 + k))) return true;
        }
    }
    return false;
}

PlateExport read_generic(const sheet::SheetSet& sheets) {
    PlateExport e = fresh_export(PlateDialect::Generic, sheets);
    for (std::size_t k = 0; k < sheets.sheets.size(); ++k) {
        const Sheet& s = sheets.sheets[k];
        const std::vector<LabelledGrid> grids = model::labelled_grids(s.rows);
        if (grids.empty()) continue;
        e.sheets_read.push_back(s.name);
        ExportPlate plate = model::new_plate(
            std::nullopt, s.name.empty() ? fmt::format("Plate {}", k + 1) : s.name, std::nullopt);
        if (!s.name.empty()) plate.sheet = s.name;
        plate.header_row = grids.front().grid.header_row + 1;
        for (std::size_t g = 0; g < grids.size(); ++g) {
            const PlateGrid& grid = grids[g].grid;
            if (!grid_has_number(s, grid)) continue;
            const std::vector<std::string>& titles = grids[g].titles;
            const bool made_up = (titles.empty() || titles.back().empty()) && grid.corner.empty();
            const std::string label = !titles.empty() && !titles.back().empty() ? titles.back()
                                      : !grid.corner.empty()                    ? grid.corner
                                                             : fmt::format("matrix {}", g + 1);
            PlateRead read;
            read.label = label;
            read.mode = vendors::mode_from_label(label);
            if (read.mode == ReadMode::Unknown) read.mode = vendors::mode_from_label(grid.corner);
            read.mode_basis =
                read.mode == ReadMode::Unknown ? ModeBasis::Undetermined : ModeBasis::Label;
            if (read.mode == ReadMode::Absorbance && !made_up) {
                read.wavelength_nm = text::leading_number(label);
            }
            const std::uint32_t index = model::intern_read(plate, std::move(read));
            model::fill_grid(s, grid, plate, index, std::nullopt);
        }
        if (!plate.values.empty()) e.plates.push_back(std::move(plate));
    }
    e.notes.emplace_back("no exporter signature recognised: plate matrices were read generically; "
                         "detection modes are guessed from titles");
    return e;
}

std::optional<std::string>
first_value_of(const std::vector<std::pair<std::string, std::string>>& pairs,
               std::string_view prefix) {
    for (const auto& [key, value] : pairs) {
        if (key.starts_with(prefix)) return value;
    }
    return std::nullopt;
}

bool inside_grid(const std::vector<LabelledGrid>& grids, std::size_t row) {
    for (const LabelledGrid& g : grids) {
        if (row >= g.grid.header_row && row < g.grid.end_row) return true;
    }
    return false;
}

std::string without_prefixes(std::string_view s, std::string_view prefix) {
    while (s.starts_with(prefix))
        s.remove_prefix(prefix.size());
    return std::string(s);
}

PlateExport read_kaleido(const sheet::SheetSet& sheets) {
    PlateExport e = fresh_export(PlateDialect::Kaleido, sheets);
    if (sheets.sheets.empty()) return e;
    const Sheet& s = sheets.sheets.front();
    e.sheets_read.push_back(s.name);
    const std::vector<LabelledGrid> grids = model::labelled_grids(s.rows);
    std::vector<std::pair<std::string, std::string>> measurements;
    std::string section;
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        if (inside_grid(grids, r)) continue;
        const std::vector<std::string> texts = sheet::cell_at(s.rows, r);
        if (texts.empty()) continue;
        if (texts.size() == 1) {
            std::string_view h = texts[0];
            while (h.ends_with(':'))
                h.remove_suffix(1);
            const std::string heading(text::trim(h));
            if (heading == "Meas")
                section = "Measurements";
            else if (!texts[0].ends_with(':') && section == "Measurements") {
            } else
                section = heading;
            continue;
        }
        if (section == "Plate" || section == "Comments" || section == "Platemap" ||
            section == "Analysis") {
            continue;
        }
        if (texts[0].find(": ") != std::string::npos && !texts[0].ends_with(':')) {
            for (auto& [key, value] : text::colon_pairs(s.rows, r)) {
                model::push_metadata(e.metadata, "Results " + key, value);
            }
            continue;
        }
        if (auto kv = text::row_key_value(s.rows, r)) {
            if (section == "Measurements" || section == "Meas")
                measurements.push_back(std::move(*kv));
            else
                e.metadata.push_back(std::move(*kv));
        }
    }
    if (!measurements.empty()) {
        core::json::Array list;
        for (const auto& [key, value] : measurements)
            list.emplace_back(core::json::Array{key, value});
        e.extra["measurements"] = std::move(list);
    }
    const auto header = [&](std::string_view name) { return text::header_value(e.metadata, name); };
    auto version = header("Software version");
    if (!version) version = header("Software Version");
    if (version) e.software_version = without_prefixes(*version, "Kaleido ");
    e.serial_number = header("Instrument Serial Number");
    e.protocol = header("Protocol Name");
    auto date = header("Measurement Started");
    if (!date) date = header("Measurement Date");
    if (date) datetime::timestamp_from_parts(e, *date, std::nullopt);

    const auto barcode = header("Barcode");
    ExportPlate plate = model::new_plate(std::nullopt, barcode, std::nullopt);
    plate.barcode = barcode;
    plate.plate_type = header("Plate Type Name");
    const auto rows = header("Number of rows"), columns = header("Number of columns");
    if (rows && columns) {
        const auto r = core::parse_integer<std::uint32_t>(*rows);
        const auto c = core::parse_integer<std::uint32_t>(*columns);
        if (r && c) {
            const std::uint64_t wells = std::uint64_t{*r} * *c;
            if (wells <= UINT32_MAX) plate.declared_well_count = static_cast<std::uint32_t>(wells);
        }
    }
    plate.acquired_at = e.acquired_at;
    const auto technology = first_value_of(measurements, "Tech");
    const auto excitation = first_value_of(measurements, "Excitation wavelength");
    const auto emission = first_value_of(measurements, "Emission wavelength");
    std::optional<double> flashes;
    for (const auto& [key, value] : measurements) {
        if (key.starts_with("Number of flashes")) {
            flashes = text::is_number(value);
            break;
        }
    }
    for (const LabelledGrid& g : grids) {
        std::optional<std::string> title;
        for (const std::string& t : g.titles) {
            if (t.starts_with("Results for") || t.starts_with("Result for")) title = t;
        }
        if (!title) continue;
        const std::string label = std::string(
            text::trim(without_prefixes(without_prefixes(*title, "Results for"), "Result for")));
        PlateRead read;
        read.label = label;
        read.mode = vendors::mode_from_label(label);
        if (read.mode == ReadMode::Unknown && technology)
            read.mode = vendors::mode_from_label(*technology);
        read.mode_basis =
            read.mode == ReadMode::Unknown ? ModeBasis::Undetermined : ModeBasis::Label;
        if (read.mode == ReadMode::Absorbance && excitation)
            read.wavelength_nm = text::leading_number(*excitation);
        if (read.mode == ReadMode::Fluorescence) {
            if (excitation) read.excitation_nm = text::leading_number(*excitation);
            if (emission) read.emission_nm = text::leading_number(*emission);
        }
        if (flashes) read.settings["flashes"] = *flashes;
        if (!plate.header_row) plate.header_row = g.grid.header_row + 1;
        const std::uint32_t index = model::intern_read(plate, std::move(read));
        model::fill_grid(s, g.grid, plate, index, std::nullopt);
    }
    e.plates.push_back(std::move(plate));
    return e;
}

} // namespace

core::Result<PlateExport> dispatch_export(PlateDialect dialect, const sheet::SheetSet& sheets,
                                          std::string_view file_name) {
    switch (dialect) {
    case PlateDialect::Generic:
        return read_generic(sheets);
    case PlateDialect::Kaleido:
        return read_kaleido(sheets);
    case PlateDialect::TecanIControl:
        return vendors::tecan::read_icontrol_workbook(sheets);
    case PlateDialect::Gen5:
        return vendors::gen5::read_gen5_workbook(sheets, file_name);
    default:
        return vendors::read_vendor_export(dialect, sheets);
    }
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = core::text::decode_utf8_at(text, i);
        const char32_t c = decoded ? decoded->code_point : 0xFFFD;
        const std::size_t length = decoded ? decoded->length : 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == 0) {
            out += "\\0";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                   c == 0xFEFF) {
            // Control characters, line separators and the byte-order mark are shown, not printed.
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            out += text.substr(i, length);
        }
        i += length;
    }
    out += '"';
    return out;
}

void note_unread_worksheets(const sheet::SheetSet& sheets, PlateExport& export_) {
    std::vector<std::string_view> read(export_.sheets_read.begin(), export_.sheets_read.end());
    for (const ExportPlate& p : export_.plates) {
        if (p.sheet) read.push_back(*p.sheet);
    }
    std::vector<UnreadSheet> unread;
    for (const Sheet& s : sheets.sheets) {
        if (std::find(read.begin(), read.end(), s.name) != read.end()) continue;
        bool content = false;
        for (std::size_t r = 0; r < s.rows.size() && !content; ++r)
            content = !sheet::cell_at(s.rows, r).empty();
        if (!content) continue;
        std::vector<Sheet> alone{s};
        std::optional<PlateDialect> dialect = identify_sheets(alone);
        if (dialect == PlateDialect::Generic) dialect.reset();
        unread.push_back({s.name, dialect});
    }
    std::string names;
    for (const UnreadSheet& u : unread) {
        if (u.dialect) {
            export_.warnings.push_back(
                {core::Severity::Warning, "worksheet_not_read",
                 fmt::format("worksheet {} looks like a separate `{}` export and was not read; its "
                             "values are not in the tables (save that sheet as its own file and "
                             "read it)",
                             plate::quoted(u.name), dialect_id(*u.dialect)),
                 std::nullopt});
        } else {
            export_.warnings.push_back(
                {core::Severity::Info, "worksheet_not_read",
                 fmt::format("worksheet {} holds no plate export this reader recognises and was "
                             "not read (open it in a spreadsheet program if it matters)",
                             plate::quoted(u.name)),
                 std::nullopt});
        }
        if (!names.empty()) names += ", ";
        names += plate::quoted(u.name);
    }
    if (!unread.empty())
        export_.notes.push_back(fmt::format("worksheets not read: {} (`check` says why)", names));
    export_.sheets_not_read = std::move(unread);
}

} // namespace tarnwhistle::plate

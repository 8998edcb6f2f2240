#include "plate/identify.hpp"

#include <algorithm>

#include "core/source/paths.hpp"
#include "plate/grids.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate {

using sheet::Sheet;
using sheet::SheetRow;

namespace {

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> marks) {
    return std::any_of(marks.begin(), marks.end(),
                       [&](std::string_view m) { return s.starts_with(m); });
}

bool contains(std::string_view s, std::string_view mark) {
    return s.find(mark) != std::string_view::npos;
}

bool is_blank(std::string_view s) {
    return text::trim(s).empty();
}

std::string first_cell_trimmed(const std::vector<SheetRow>& rows, std::size_t r) {
    if (r >= rows.size() || rows[r].empty()) return {};
    return sheet::cell_text_trimmed(rows[r][0]);
}

// Calls `visit` with each line (LF-cut, a CR before the LF dropped) until it answers false.
template <class Visit> void each_line(std::string_view text, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == text.npos ? text.npos : lf - pos);
        if (lf != text.npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!visit(line) || lf == text.npos) return;
        pos = lf + 1;
    }
}

bool is_bmg_mars_text(std::string_view text) {
    std::vector<std::string_view> head;
    each_line(text, [&](std::string_view line) {
        if (!is_blank(line)) head.push_back(text::strip_bom(line));
        return head.size() < 8;
    });
    if (head.empty() || !head[0].starts_with("User:")) return false;
    bool path = false;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, head.size()); ++i) {
        path = path || contains(head[i], "Path:") || contains(head[i], "Test run no.:") ||
               head[i].starts_with("Test ID:");
    }
    if (!path) return false;
    return std::any_of(head.begin(), head.end(), [](std::string_view l) {
        return contains(l, "Test name:") || contains(l, "Test Name:") || contains(l, "Test ID:");
    });
}

bool is_envision_text(std::string_view text) {
    std::vector<std::string_view> l;
    for (std::string_view line : text::lines(text, 4000)) {
        const std::string_view t = text::trim(text::strip_bom(line));
        if (!t.empty()) l.push_back(t);
    }
    if (l.size() < 2) return false;
    bool pair = false;
    for (std::size_t i = 0; i + 1 < l.size() && !pair; ++i) {
        pair = l[i].starts_with("Plate information") &&
               starts_with_any(l[i + 1], {"Plate,Repeat,Barcode", "Plate;Repeat;Barcode",
                                          "Plate\tRepeat\tBarcode"});
    }
    if (!pair) return false;
    return l[0].starts_with("Plate information") || contains(text, "Exported with EnVision") ||
           (contains(text, "Basic assay information") && contains(text, "Protocol information"));
}

bool is_kaleido_text(std::string_view text) {
    std::optional<std::string_view> first;
    each_line(text, [&](std::string_view line) {
        if (is_blank(line)) return true;
        first = text::trim(text::strip_bom(line));
        return false;
    });
    if (!first ||
        !starts_with_any(*first, {"Results for", "EnSight Results from", "Kaleido Results from"})) {
        return false;
    }
    return contains(text, "Kaleido") || contains(text, "Measurement Basic Information") ||
           contains(text, "Measurement Information");
}

bool is_tecan_application(std::string_view line) {
    return starts_with_any(line, {"Application: Tecan i-control", "Application: SparkControl",
                                  "Programm: Tecan i-control"});
}

bool is_tecan_text(std::string_view text) {
    const std::string_view start = text::trim_start(text::strip_bom(text));
    for (std::string_view line : text::lines(start, 3)) {
        if (is_tecan_application(text::trim_start(text::strip_bom(line)))) return true;
    }
    return false;
}

std::string rows_as_text(const std::vector<SheetRow>& rows, std::size_t limit) {
    std::string out;
    for (std::size_t r = 0; r < std::min(limit, rows.size()); ++r) {
        if (r > 0) out += '\n';
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) out += '\t';
            out += sheet::cell_text(rows[r][c]);
        }
    }
    return out;
}

bool is_skanit_sheet(const Sheet& s) {
    if (first_cell_trimmed(s.rows, 0) != "Measurement results") return false;
    for (std::size_t r = 0; r < std::min<std::size_t>(12, s.rows.size()); ++r) {
        const std::string first = first_cell_trimmed(s.rows, r);
        if (first.starts_with("Wavelength:") || first.ends_with(" 1")) return true;
    }
    return false;
}

bool names_method_file(std::string_view text) {
    const std::string name = core::source::file_name(text);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return core::source::has_extension(name, {"mth"});
}

bool is_magellan_sheet(const Sheet& s) {
    if (s.name.starts_with("Magellan")) return true;
    bool positions = false;
    for (std::size_t r = 0; r < std::min<std::size_t>(3, s.rows.size()) && !positions; ++r) {
        for (const auto& cell : s.rows[r])
            positions = positions || sheet::cell_text_trimmed(cell) == "Well positions";
    }
    if (!positions) return false;
    for (std::size_t k = 0; k < std::min<std::size_t>(40, s.rows.size()); ++k) {
        const std::string first = first_cell_trimmed(s.rows, s.rows.size() - 1 - k);
        if (names_method_file(first) || first.starts_with("Date of measurement")) return true;
    }
    return false;
}

bool is_smart_control(const std::vector<Sheet>& sheets) {
    if (std::none_of(sheets.begin(), sheets.end(),
                     [](const Sheet& s) { return s.name == "Protocol Information"; })) {
        return false;
    }
    return std::any_of(sheets.begin(), sheets.end(), [](const Sheet& s) {
        for (std::size_t r = 0; r < std::min<std::size_t>(20, s.rows.size()); ++r) {
            if (first_cell_trimmed(s.rows, r).starts_with("Test ID:")) return true;
        }
        return false;
    });
}

bool is_bmg_mars_sheet(const Sheet& s) {
    for (std::size_t r = 0; r < std::min<std::size_t>(4, s.rows.size()); ++r) {
        if (!first_cell_trimmed(s.rows, r).starts_with("User:")) continue;
        for (std::size_t k = 0; k < std::min<std::size_t>(8, s.rows.size()); ++k) {
            if (contains(text::squash_fields(s.rows, k), "Test name:")) return true;
        }
        return false;
    }
    return false;
}

bool is_numeric_cell(const sheet::SheetCell& cell) {
    if (std::holds_alternative<sheet::NumberCell>(cell)) return true;
    const auto* t = std::get_if<sheet::TextCell>(&cell);
    return t && !text::trim(t->text).empty() && text::is_number(t->text);
}

} // namespace

std::optional<PlateDialect> identify_text(std::string_view text) {
    if (text::trim_start(text::strip_bom(text)).starts_with("##BLOCKS="))
        return PlateDialect::SoftmaxPro;
    if (vendors::gen5::is_gen5_heading(text)) return PlateDialect::Gen5;
    if (is_bmg_mars_text(text)) return PlateDialect::BmgMars;
    if (is_envision_text(text)) return PlateDialect::Envision;
    if (is_kaleido_text(text)) return PlateDialect::Kaleido;
    if (is_tecan_text(text)) return PlateDialect::TecanIControl;
    return std::nullopt;
}

std::optional<PlateDialect> identify_sheets(const std::vector<Sheet>& sheets) {
    for (const Sheet& s : sheets) {
        if (vendors::has_tecan_application_line(s.rows)) return PlateDialect::TecanIControl;
    }
    if (std::any_of(sheets.begin(), sheets.end(), is_skanit_sheet)) return PlateDialect::Skanit;
    if (std::any_of(sheets.begin(), sheets.end(), is_magellan_sheet))
        return PlateDialect::TecanMagellan;
    if (is_smart_control(sheets)) return PlateDialect::BmgSmartControl;
    for (const Sheet& s : sheets) {
        if (vendors::gen5::is_gen5_heading(rows_as_text(s.rows, 80))) return PlateDialect::Gen5;
    }
    if (sheets.empty()) return std::nullopt;
    if (std::any_of(sheets.begin(), sheets.end(), is_bmg_mars_sheet)) return PlateDialect::BmgMars;
    if (has_numeric_grid(sheets)) return PlateDialect::Generic;
    return std::nullopt;
}

bool has_numeric_grid(const std::vector<Sheet>& sheets) {
    for (const Sheet& s : sheets) {
        for (const PlateGrid& grid : model::find_grids(s.rows)) {
            if (grid.rows.size() < 2 || grid.columns.size() < 3) continue;
            std::size_t numeric = 0;
            for (const auto& [r, plate_row] : grid.rows) {
                const SheetRow& row = s.rows[r];
                for (std::size_t k = 0; k < grid.columns.size(); ++k) {
                    const std::size_t c = grid.label_column + 1 + k;
                    if (c < row.size() && is_numeric_cell(row[c]) && ++numeric > 3) return true;
                }
            }
        }
    }
    return false;
}

} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::vendors {

bool has_tecan_application_line(const std::vector<SheetRow>& rows) {
    for (std::size_t r = 0; r < std::min<std::size_t>(3, rows.size()); ++r) {
        if (is_tecan_application(first_cell_trimmed(rows, r))) return true;
    }
    return false;
}

} // namespace tarnwhistle::plate::vendors

namespace tarnwhistle::plate::vendors::gen5 {

bool is_gen5_heading(std::string_view text) {
    bool version = false;
    int labels = 0;
    for (std::string_view line : text::lines(text, 80)) {
        line = text::strip_bom(line);
        version = version || line.starts_with("Software Version");
        labels += starts_with_any(
            line, {"Procedure Details", "Plate Number", "Reader Type:", "Reader Serial Number:"});
    }
    if (version && labels >= 2) return true;
    bool p = false, r = false, y = false, w = false, n = false;
    for (std::string_view line : text::lines(text, 200)) {
        line = text::strip_bom(line);
        const std::string_view t = text::trim(line);
        p = p || t == "Procedure Details" || t == "Procedure Summary";
        r = r || t == "Results";
        y = y || t == "Layout";
        if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
            std::string_view before = line.substr(0, tab);
            w = w || before == "Well ID";
        }
        n = n || line.starts_with("Curve Name\tCurve Formula");
    }
    return (w && y) || (r && p) || n;
}

} // namespace tarnwhistle::plate::vendors::gen5

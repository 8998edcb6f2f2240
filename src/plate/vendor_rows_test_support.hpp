#pragma once
// Sheets written compactly in the vendor reader tests: one string per row, cells split at '|';
// an empty field is an empty cell, "#12.5" a number cell, anything else a text cell.

#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::testing {

inline sheet::SheetRow row_of(std::string_view line) {
    sheet::SheetRow row;
    if (line.empty()) return row;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = line.find('|', start);
        const std::string field(line.substr(start, bar == line.npos ? line.npos : bar - start));
        if (field.empty())
            row.emplace_back(sheet::EmptyCell{});
        else if (field[0] == '#' && field.size() > 1)
            row.emplace_back(sheet::NumberCell{std::strtod(field.c_str() + 1, nullptr)});
        else
            row.emplace_back(sheet::TextCell{field});
        if (bar == line.npos) break;
        start = bar + 1;
    }
    return row;
}

inline sheet::Sheet sheet_of(std::string name, const std::vector<std::string>& lines) {
    sheet::Sheet s;
    s.name = std::move(name);
    for (const std::string& l : lines)
        s.rows.push_back(row_of(l));
    return s;
}

inline sheet::SheetSet workbook_of(std::vector<sheet::Sheet> sheets) {
    sheet::SheetSet set;
    set.sheets = std::move(sheets);
    set.origin = sheet::WorkbookOrigin{"xlsx"};
    return set;
}

// A value as (row, column, time or NaN, value or NaN) for compact comparisons.
struct Cell {
    std::uint32_t row, column;
    double time, value;
    bool operator==(const Cell& o) const {
        const auto same = [](double a, double b) {
            return (std::isnan(a) && std::isnan(b)) || a == b;
        };
        return row == o.row && column == o.column && same(time, o.time) && same(value, o.value);
    }
};

inline std::vector<Cell> cells_of(const ExportPlate& plate,
                                  std::optional<std::uint32_t> read = {}) {
    std::vector<Cell> out;
    for (const PlateValue& v : plate.values) {
        if (read && v.read != *read) continue;
        out.push_back({v.row, v.column, v.time_s.value_or(NAN), v.value});
    }
    return out;
}

inline std::string json_text(const core::ExtraMap& map, std::string_view key) {
    const auto it = map.find(key);
    if (it == map.end()) return "<absent>";
    if (const auto* s = it->second.as_string()) return *s;
    return "<not text>";
}

inline std::optional<double> json_number(const core::ExtraMap& map, std::string_view key) {
    const auto it = map.find(key);
    double x = 0;
    if (it == map.end() || !it->second.is_number() || !it->second.get_f64(x)) return std::nullopt;
    return x;
}

inline std::vector<double> json_numbers(const core::ExtraMap& map, std::string_view key) {
    std::vector<double> out;
    const auto it = map.find(key);
    if (it == map.end() || !it->second.as_array()) return out;
    for (const auto& v : *it->second.as_array()) {
        double x = 0;
        if (v.get_f64(x)) out.push_back(x);
    }
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const Cell& c) {
    return os << "(" << c.row << "," << c.column << " t=" << c.time << " v=" << c.value << ")";
}

} // namespace tarnwhistle::plate::testing

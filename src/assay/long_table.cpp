// Long-form well tables: delimited text with a `well` column, a value column and optional time,
// read and wavelength columns; the other columns are the plate's embedded layout.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "assay/data.hpp"
#include "assay/layout.hpp"
#include "core/number_parse.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay::data {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

constexpr std::array<std::string_view, 11> kValueNames = {
    "y",      "od",       "rfu",        "rlu",          "value",       "od600",
    "signal", "response", "absorbance", "fluorescence", "luminescence"};

struct TimeName {
    std::string_view name;
    double factor;
};
constexpr std::array<TimeName, 7> kTimeNames = {{{"time_s", 1},
                                                 {"time", 1},
                                                 {"time_min", 60},
                                                 {"time_h", 3600},
                                                 {"time (s)", 1},
                                                 {"time (min)", 60},
                                                 {"time (h)", 3600}}};

std::string_view drop_boms(std::string_view text) {
    while (text.starts_with(kBom))
        text.remove_prefix(kBom.size());
    return text;
}

std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return s;
}

// A cell or header name: trimmed, with its surrounding double quotes removed.
std::string_view clean(std::string_view s) {
    return strip_quotes(core::text::trim_white_space(s));
}

std::vector<std::string_view> split_any(std::string_view line, std::string_view delimiters) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = line.find_first_of(delimiters, start);
        if (cut == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, cut - start));
        start = cut + 1;
    }
}

// The lines of the text: split at line feeds, a carriage return before each dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines = split_any(text, "\n");
    for (std::string_view& line : lines)
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return lines;
}

std::string_view first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::optional<double> number(std::string_view cell) {
    if (cell.empty()) return std::nullopt;
    return core::parse_double(cell);
}

} // namespace

bool is_value_column(std::string_view lower_name) {
    return std::find(kValueNames.begin(), kValueNames.end(), lower_name) != kValueNames.end();
}

bool looks_like_long_table(std::string_view text) {
    bool well = false, value = false;
    for (std::string_view piece : split_any(first_line(drop_boms(text)), ",\t;")) {
        const std::string name = core::text::to_ascii_lower(clean(piece));
        well = well || name == "well";
        value = value || is_value_column(name);
    }
    return well && value;
}

core::Result<AssayPlate> parse_long_table(std::string_view text, std::string_view source) {
    text = drop_boms(text);
    const std::vector<std::string_view> lines = lines_of(text);
    const std::string_view header = lines.front();
    const auto count = [&](char c) { return std::count(header.begin(), header.end(), c); };
    const char delimiter = count('\t') > 0 ? '\t' : count(';') > count(',') ? ';' : ',';
    const std::string delimiters(1, delimiter);

    std::vector<std::string_view> names;
    std::vector<std::string> lower;
    for (std::string_view piece : split_any(header, delimiters)) {
        names.push_back(clean(piece));
        lower.push_back(core::text::to_ascii_lower(names.back()));
    }
    const auto first_named = [&](auto&& test) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < lower.size(); ++i)
            if (test(lower[i])) return i;
        return std::nullopt;
    };
    const auto well_col = first_named([](const std::string& n) { return n == "well"; });
    if (!well_col)
        return core::fail(core::error::usage_error(fmt::format("{}: no `well` column", source)));
    const auto value_col = first_named([](const std::string& n) { return is_value_column(n); });
    if (!value_col)
        return core::fail(core::error::usage_error(
            fmt::format("{}: no value column (`value`, `signal`, `od`, …)", source)));
    std::optional<std::size_t> time_col;
    double time_factor = 1;
    for (const TimeName& t : kTimeNames) {
        time_col = first_named([&](const std::string& n) { return n == t.name; });
        if (time_col) {
            time_factor = t.factor;
            break;
        }
    }
    const auto read_col = first_named([](const std::string& n) { return n == "read"; });
    const auto wavelength_col =
        first_named([](const std::string& n) { return n == "wavelength" || n == "wavelength_nm"; });

    AssayPlate plate;
    plate.format = "long-csv";
    std::map<std::string, std::uint32_t, std::less<>> label_numbers;
    std::map<std::uint32_t, std::string> labels;
    std::vector<std::string_view> cells;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (core::text::trim_white_space(lines[i]).empty()) continue;
        cells = split_any(lines[i], delimiters);
        const auto cell = [&](std::optional<std::size_t> col) -> std::string_view {
            if (!col || *col >= cells.size()) return {};
            return clean(cells[*col]);
        };
        const std::string_view well_cell = cell(well_col);
        auto well = layout::parse_well_name(well_cell);
        if (!well)
            return core::fail(core::error::usage_error(
                fmt::format("{}: line {}: `{}` is not a well name", source, i + 1, well_cell)));
        AssayValue v;
        v.row = well->first;
        v.col = well->second;
        if (read_col) {
            const std::string_view read_cell = cell(read_col);
            auto n = core::parse_integer<std::uint32_t>(read_cell);
            if (n && *n >= 1) {
                v.read = *n;
            } else {
                auto it = label_numbers.find(read_cell);
                if (it == label_numbers.end()) {
                    const auto next = static_cast<std::uint32_t>(label_numbers.size() + 1);
                    it = label_numbers.emplace(std::string(read_cell), next).first;
                    labels.emplace(next, std::string(read_cell));
                }
                v.read = it->second;
            }
        }
        v.wavelength_nm = number(cell(wavelength_col));
        if (auto t = number(cell(time_col)); t && std::isfinite(*t * time_factor))
            v.time_s = *t * time_factor;
        if (auto x = number(cell(value_col))) v.value = *x;
        plate.values.push_back(v);
    }
    if (plate.values.empty())
        return core::fail(core::error::usage_error(fmt::format("{}: no rows", source)));

    std::vector<std::uint32_t> numbers;
    numbers.reserve(plate.values.size());
    for (const AssayValue& v : plate.values)
        numbers.push_back(v.read);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (std::uint32_t n : numbers) {
        AssayRead read;
        read.number = n;
        auto it = labels.find(n);
        read.label = it != labels.end() ? it->second : std::string(names[*value_col]);
        plate.reads.push_back(std::move(read));
    }

    // The columns that are neither measured values nor their coordinates form a layout.
    std::vector<std::size_t> layout_cols;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (i != value_col && i != time_col && i != read_col && i != wavelength_col)
            layout_cols.push_back(i);
    if (layout_cols.size() >= 2) {
        std::string layout_text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) layout_text += '\n';
            cells = split_any(lines[i], delimiters);
            for (std::size_t k = 0; k < layout_cols.size(); ++k) {
                if (k > 0) layout_text += delimiter;
                if (layout_cols[k] < cells.size()) layout_text += cells[layout_cols[k]];
            }
        }
        auto layout = layout::parse_layout_text(layout_text, fmt::format("columns of {}", source));
        if (layout) plate.embedded_layout = std::move(*layout);
    }
    return plate;
}

} // namespace tarnwhistle::assay::data

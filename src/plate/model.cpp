#include "plate/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/saturating.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate {

std::string_view dialect_id(PlateDialect dialect) {
    switch (dialect) {
    case PlateDialect::Gen5:
        return "gen5";
    case PlateDialect::SoftmaxPro:
        return "softmax-pro";
    case PlateDialect::BmgMars:
        return "bmg-mars";
    case PlateDialect::BmgSmartControl:
        return "bmg-smart-control";
    case PlateDialect::Envision:
        return "envision";
    case PlateDialect::Kaleido:
        return "kaleido";
    case PlateDialect::TecanIControl:
        return "tecan-i-control";
    case PlateDialect::TecanMagellan:
        return "tecan-magellan";
    case PlateDialect::Skanit:
        return "skanit";
    case PlateDialect::Generic:
        return "generic";
    }
    return "generic";
}

std::string_view read_mode_name(ReadMode mode) {
    switch (mode) {
    case ReadMode::Absorbance:
        return "absorbance";
    case ReadMode::Fluorescence:
        return "fluorescence";
    case ReadMode::Luminescence:
        return "luminescence";
    case ReadMode::Alpha:
        return "alpha";
    case ReadMode::Unknown:
        return "unknown";
    }
    return "unknown";
}

std::string_view mode_basis_name(ModeBasis basis) {
    switch (basis) {
    case ModeBasis::Stated:
        return "stated";
    case ModeBasis::Detector:
        return "detector";
    case ModeBasis::Label:
        return "label";
    case ModeBasis::Settings:
        return "settings";
    case ModeBasis::Undetermined:
        return "undetermined";
    }
    return "undetermined";
}

std::string_view read_type_name(ReadType type) {
    switch (type) {
    case ReadType::Endpoint:
        return "endpoint";
    case ReadType::Kinetic:
        return "kinetic";
    case ReadType::Spectrum:
        return "spectrum";
    }
    return "endpoint";
}

} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::model {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// "1,5" and "-0,25" as decimals; none for anything else.
std::optional<double> decimal_comma_number(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view before = text.substr(0, comma), after = text.substr(comma + 1);
    std::size_t signs = 0;
    while (signs < before.size() && (before[signs] == '+' || before[signs] == '-'))
        ++signs;
    if (before.empty() || after.empty()) return std::nullopt;
    if (!std::all_of(before.begin() + static_cast<std::ptrdiff_t>(signs), before.end(),
                     is_ascii_digit) ||
        !std::all_of(after.begin(), after.end(), is_ascii_digit)) {
        return std::nullopt;
    }
    return core::parse_double(fmt::format("{}.{}", before, after));
}

bool optional_equal(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

bool same_read(const PlateRead& a, const PlateRead& b) {
    return a.calculated == b.calculated && a.label == b.label && a.mode == b.mode &&
           a.mode_basis == b.mode_basis && optional_equal(a.wavelength_nm, b.wavelength_nm) &&
           optional_equal(a.excitation_nm, b.excitation_nm) &&
           optional_equal(a.emission_nm, b.emission_nm) && a.unit == b.unit &&
           a.formula == b.formula && a.settings == b.settings;
}

// A key that orders doubles as the IEEE 754 total order does.
std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

} // namespace

std::optional<PlateFormat> standard_format(std::uint32_t wells) {
    for (const PlateFormat& f : STANDARD_PLATE_FORMATS) {
        if (f.wells == wells) return f;
    }
    return std::nullopt;
}

void push_value(ExportPlate& plate, std::uint32_t row, std::uint32_t column, std::uint32_t read,
                std::optional<double> time_s, std::optional<double> wavelength_nm,
                const sheet::SheetCell& cell) {
    if (std::holds_alternative<sheet::EmptyCell>(cell)) return;
    if (const auto* t = std::get_if<sheet::TextCell>(&cell); t && text::trim(t->text).empty()) {
        return;
    }
    if (row >= kMaxPlateIndex || column >= kMaxPlateIndex) {
        const bool warned =
            std::any_of(plate.warnings.begin(), plate.warnings.end(),
                        [](const PlateWarning& w) { return w.code == "well_out_of_range"; });
        if (!warned) {
            plate.warnings.push_back(
                {core::Severity::Warning, "well_out_of_range",
                 fmt::format("{}: a value at row {} column {} lies beyond any plate ({} rows or "
                             "columns); such values are skipped",
                             plate.name, std::uint64_t{row} + 1, std::uint64_t{column} + 1,
                             kMaxPlateIndex),
                 std::nullopt});
        }
        return;
    }
    PlateValue v;
    v.row = row;
    v.column = column;
    v.read = read;
    v.time_s = time_s;
    v.wavelength_nm = wavelength_nm;
    const auto* t = std::get_if<sheet::TextCell>(&cell);
    const std::optional<double> number = t ? text::is_number(t->text) : std::nullopt;
    if (const auto* n = std::get_if<sheet::NumberCell>(&cell)) {
        v.value = n->value;
    } else if (number) {
        v.value = *number;
    } else {
        std::string trimmed = sheet::cell_text_trimmed(cell);
        std::optional<double> comma;
        if (plate.decimal_comma) comma = decimal_comma_number(trimmed);
        if (comma) {
            v.value = *comma;
            auto& counter = plate.extra["decimal_comma_values"];
            std::uint64_t n = 0;
            counter =
                counter.get_u64(n) ? core::JsonValue(n + 1) : core::JsonValue(std::uint64_t{1});
        } else {
            v.value = std::nan("");
            v.text = std::move(trimmed);
        }
    }
    plate.values.push_back(std::move(v));
}

std::uint32_t intern_read(ExportPlate& plate, PlateRead read) {
    auto& index = plate.read_index;
    if (index.size != plate.reads.size()) {
        // Reads that did not come through here (a plate built by hand): index them all again.
        index.by_label.clear();
        for (std::size_t i = 0; i < plate.reads.size(); ++i)
            index.by_label[plate.reads[i].label].push_back(static_cast<std::uint32_t>(i));
        index.size = plate.reads.size();
    }
    std::vector<std::uint32_t>& same_label = index.by_label[read.label];
    for (const std::uint32_t i : same_label) {
        if (i < plate.reads.size() && same_read(plate.reads[i], read)) return i;
    }
    const auto position = static_cast<std::uint32_t>(plate.reads.size());
    plate.reads.push_back(std::move(read));
    same_label.push_back(position);
    ++index.size;
    return position;
}

void push_metadata(std::vector<std::pair<std::string, std::string>>& metadata, std::string_view key,
                   std::string_view value) {
    metadata.emplace_back(std::string(key), std::string(value));
}

ExportPlate new_plate(std::optional<std::string> plate_type, std::optional<std::string> name,
                      std::optional<std::string> acquired_at) {
    ExportPlate plate;
    plate.name = name.value_or("Plate 1");
    plate.plate = plate.name;
    if (plate_type) {
        if (const auto n = text::leading_number(*plate_type)) {
            const auto wells = core::saturating_cast<std::uint32_t>(*n);
            if (standard_format(wells)) plate.declared_well_count = wells;
        }
        plate.plate_type = std::move(plate_type);
    }
    plate.acquired_at = std::move(acquired_at);
    return plate;
}

void settle_plates(std::vector<ExportPlate>& plates) {
    for (ExportPlate& plate : plates) {
        std::optional<PlateFormat> declared;
        if (plate.declared_well_count) declared = standard_format(*plate.declared_well_count);
        const bool inside =
            declared &&
            std::all_of(plate.values.begin(), plate.values.end(), [&](const PlateValue& v) {
                return v.row < declared->rows && v.column < declared->columns;
            });
        if (inside) {
            plate.rows = declared->rows;
            plate.columns = declared->columns;
        } else {
            std::uint32_t r = plate.rows == 0 ? 0 : plate.rows - 1;
            std::uint32_t c = plate.columns == 0 ? 0 : plate.columns - 1;
            for (const PlateValue& v : plate.values) {
                r = std::max(r, v.row);
                c = std::max(c, v.column);
            }
            const auto fits =
                std::find_if(STANDARD_PLATE_FORMATS.begin(), STANDARD_PLATE_FORMATS.end(),
                             [&](const PlateFormat& f) { return f.rows > r && f.columns > c; });
            if (fits != STANDARD_PLATE_FORMATS.end()) {
                plate.rows = fits->rows;
                plate.columns = fits->columns;
            } else {
                plate.rows = r == UINT32_MAX ? r : r + 1;
                plate.columns = c == UINT32_MAX ? c : c + 1;
            }
        }
        if (plate.values.size() < 2) continue;
        const auto key = [](const PlateValue& v) {
            return std::tuple{v.read, total_order_key(v.time_s.value_or(-1.0)),
                              total_order_key(v.wavelength_nm.value_or(-1.0)), v.row, v.column};
        };
        std::stable_sort(plate.values.begin(), plate.values.end(),
                         [&](const PlateValue& a, const PlateValue& b) { return key(a) < key(b); });
    }
}

std::string row_letters(std::uint32_t row) {
    std::string out(1, static_cast<char>('A' + row % 26));
    std::uint64_t n = row;
    while (n >= 26) {
        n = n / 26 - 1;
        out.insert(out.begin(), static_cast<char>('A' + n % 26));
    }
    return out;
}

std::uint64_t wells_measured(const std::vector<PlateValue>& values) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wells;
    wells.reserve(values.size());
    for (const PlateValue& v : values)
        wells.emplace_back(v.row, v.column);
    std::sort(wells.begin(), wells.end());
    return static_cast<std::uint64_t>(std::unique(wells.begin(), wells.end()) - wells.begin());
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_well(std::string_view text) {
    const std::string_view t = text::trim(text);
    std::size_t split = 0;
    while (split < t.size() && !is_ascii_digit(t[split]))
        ++split;
    const std::string_view digits = t.substr(split);
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) {
        return std::nullopt;
    }
    const auto column = core::parse_integer<std::uint32_t>(digits);
    if (!column || *column == 0) return std::nullopt;
    const std::string_view letters = text::trim(t.substr(0, split));
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    std::uint32_t row = 0;
    if (letters.size() == 1 && upper(letters[0])) {
        row = static_cast<std::uint32_t>(letters[0] - 'A');
    } else if (letters.size() == 1 && letters[0] >= 'a' && letters[0] <= 'z') {
        row = 26 + static_cast<std::uint32_t>(letters[0] - 'a');
    } else if (letters.size() == 2 && upper(letters[0]) && upper(letters[1])) {
        row = 26 * (static_cast<std::uint32_t>(letters[0] - 'A') + 1) +
              static_cast<std::uint32_t>(letters[1] - 'A');
    } else {
        return std::nullopt;
    }
    return std::pair{row, *column - 1};
}

} // namespace tarnwhistle::plate::model

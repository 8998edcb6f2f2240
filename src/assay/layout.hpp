#pragma once
// Plate layouts: what each well holds (role, sample, compound, concentration, dilution, group and
// other annotations), read from layout text, from the layouts that exports embed, and merged layer
// over layer; and the well-name helpers every assay message uses.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assay/model.hpp"
#include "core/json/value.hpp"

namespace tarnwhistle::assay {

namespace layout {

// The comparison key of a written name: trimmed; "+" and "-" alone stay; otherwise spaces, "-",
// "." and "_" dropped and the rest lower-cased.
std::string normalize_key(std::string_view text);

// Row letters in bijective base 26 (0 → A, 26 → AA); the largest 32-bit row gives "".
std::string row_letters(std::uint32_t row);
// The name of a well: row letters, then the 1-based column.
std::string well_name(std::uint32_t row, std::uint32_t column);
// One to three letters, either case, as a 0-based row.
std::optional<std::uint32_t> parse_row_letters(std::string_view text);
// Row letters followed by a 1-based column of one to four digits (blanks allowed around and
// between them), as a 0-based (row, column).
std::optional<WellKey> parse_well_name(std::string_view text);
// The first six names joined by ", ", with "…" after them when there are more.
std::string well_list(const std::vector<WellKey>& wells);
// "{name}={role}", in single quotes when the name holds a white-space character.
std::string role_argument(std::string_view name, std::string_view role);

// The well's record, created empty when the layout does not have it yet.
WellLayout& well_entry(PlateLayout& layout, std::uint32_t row, std::uint32_t column);
LayoutField field_for_header(std::string_view header);
// The trimmed text inside the first bracket pair of a header, when not empty.
std::optional<std::string> bracket_unit(std::string_view text);
// Stores one cell into a well; `unit` is the layout's unit slot, filled by the first unit met.
void set_well_field(WellLayout& well, const LayoutField& field, std::string_view text,
                    std::optional<std::string>& unit);
// A dilution factor: "1:10" and "1/10" are 10, "10x" is 10, "0.1" is 10.
std::optional<double> parse_dilution(std::string_view text);
// Lays `overlay` over `base` field by field; the overlay's sources follow the base's.
void merge_layout(PlateLayout& base, PlateLayout overlay);

// Cuts a line at the delimiter outside double quotes; every cell trimmed.
std::vector<std::string> split_row(std::string_view line, char delimiter);
// A layout from text written as a long list (one line per well) or as plate-map blocks; the
// failure is the message to show, beginning with `name`.
Parsed<PlateLayout> parse_layout_text(std::string_view text, std::string_view name);

// The layout of an export's embedded layout value, or none when it yields no well.
std::optional<PlateLayout> embedded_layout(const core::json::Value& value);

} // namespace layout
} // namespace tarnwhistle::assay

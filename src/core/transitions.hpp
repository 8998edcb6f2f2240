#pragma once
// SRM/MRM transitions in one shared form: the TableInfo of the transitions table, its rows as
// numbers for read_table, and the summary object readers store under "mrm_transitions". Readers
// call these only with a non-empty list.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.hpp"

namespace tarnwhistle::core::transitions {

struct Transition {
    std::optional<std::int64_t> id{};     // what the row belongs to; named by the id column's label
    std::optional<double> precursor_mz{}; // Q1
    std::optional<double> product_mz{};   // Q3; absent for a row of several products
    std::optional<double> collision_energy{};          // volts
    std::optional<std::pair<double, double>> window{}; // retention-time window, minutes
    std::optional<std::string> name{};
    std::string polarity{}; // "positive", "negative" or "unknown"
    std::uint32_t products = 0;
};

// Distinct polarity texts in byte order.
std::vector<std::string> polarity_categories(std::span<const Transition> transitions);
// Distinct names in byte order; empty when no transition has one.
std::vector<std::string> name_categories(std::span<const Transition> transitions);

// A float64 column of the transitions table with the name of that position.
ColumnInfo column_info(std::uint32_t index, std::string label, std::optional<std::string> unit);

// Table 0, "MRM transitions": 8 columns, or 9 when some transition has a name.
TableInfo table_info(std::span<const Transition> transitions, std::string id_label);

// Rows first_row … first_row + max_rows − 1 (clamped), absent values as NaN and categories as
// their 0-based positions among all transitions.
TableSlice read_table(std::span<const Transition> transitions, std::uint64_t first_row,
                      std::uint64_t max_rows);

// {"count", "precursor_product_pairs" (only when no row holds several products), "counted_as",
// "table": 0}.
JsonValue build_transition_table(std::span<const Transition> transitions,
                                 std::string_view counted_as);

} // namespace tarnwhistle::core::transitions

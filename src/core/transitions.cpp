#include "core/transitions.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <tuple>

#include "core/checked_math.hpp"

namespace tarnwhistle::core::transitions {

namespace {

constexpr std::array<std::string_view, 9> kColumnNames{
    "id",       "precursor_mz", "product_mz", "products", "collision_energy",
    "polarity", "rt_start_min", "rt_end_min", "name",
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> sorted_unique(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

// Position in a sorted category list; binary search keeps long name lists linear overall.
double position_in(const std::vector<std::string>& categories, std::string_view text) {
    const auto it = std::lower_bound(categories.begin(), categories.end(), text);
    if (it == categories.end() || *it != text) return kNaN;
    return static_cast<double>(it - categories.begin());
}

JsonValue text_array(const std::vector<std::string>& texts) {
    json::Array array(texts.begin(), texts.end());
    return array;
}

double or_nan(const std::optional<double>& v) {
    return v.value_or(kNaN);
}

std::optional<std::uint64_t> bits(const std::optional<double>& v) {
    if (!v) return std::nullopt;
    return std::bit_cast<std::uint64_t>(*v);
}

} // namespace

std::vector<std::string> polarity_categories(std::span<const Transition> transitions) {
    std::vector<std::string> texts;
    texts.reserve(transitions.size());
    for (const Transition& t : transitions)
        texts.push_back(t.polarity);
    return sorted_unique(std::move(texts));
}

std::vector<std::string> name_categories(std::span<const Transition> transitions) {
    std::vector<std::string> texts;
    for (const Transition& t : transitions)
        if (t.name) texts.push_back(*t.name);
    return sorted_unique(std::move(texts));
}

ColumnInfo column_info(std::uint32_t index, std::string label, std::optional<std::string> unit) {
    ColumnInfo column;
    column.index = index;
    column.name = index < kColumnNames.size() ? std::string(kColumnNames[index]) : std::string();
    column.label = std::move(label);
    column.dtype = "float64";
    column.unit = std::move(unit);
    return column;
}

TableInfo table_info(std::span<const Transition> transitions, std::string id_label) {
    TableInfo table;
    table.index = 0;
    table.name = "MRM transitions";
    table.row_count = transitions.size();
    table.columns = {
        column_info(0, std::move(id_label), std::nullopt),
        column_info(1, "precursor (Q1) m/z", "m/z"),
        column_info(2, "product (Q3) m/z; empty when the row holds several products", "m/z"),
        column_info(3, "products measured under this id", std::nullopt),
        column_info(4, "collision energy", "V"),
        column_info(5, "polarity (index into categories)", std::nullopt),
        column_info(6, "window start", "min"),
        column_info(7, "window end", "min"),
    };
    table.columns[5].extra.emplace("categories", text_array(polarity_categories(transitions)));
    const auto names = name_categories(transitions);
    if (!names.empty()) {
        table.columns.push_back(
            column_info(8, "compound or transition name (index into categories)", std::nullopt));
        table.columns[8].extra.emplace("categories", text_array(names));
    }
    return table;
}

TableSlice read_table(std::span<const Transition> transitions, std::uint64_t first_row,
                      std::uint64_t max_rows) {
    const std::uint64_t count = transitions.size();
    const std::uint64_t start = std::min(first_row, count);
    const std::uint64_t end = std::min(saturating_add(start, max_rows), count);
    const auto polarities = polarity_categories(transitions);
    const auto names = name_categories(transitions);
    TableSlice slice;
    slice.table = 0;
    slice.first_row = start;
    slice.columns.resize(names.empty() ? 8 : 9);
    for (auto& column : slice.columns)
        column.reserve(static_cast<std::size_t>(end - start));
    for (std::uint64_t r = start; r < end; ++r) {
        const Transition& t = transitions[static_cast<std::size_t>(r)];
        const std::array<double, 8> row{
            t.id ? static_cast<double>(*t.id) : kNaN,
            or_nan(t.precursor_mz),
            or_nan(t.product_mz),
            static_cast<double>(t.products),
            or_nan(t.collision_energy),
            position_in(polarities, t.polarity),
            t.window ? t.window->first : kNaN,
            t.window ? t.window->second : kNaN,
        };
        for (std::size_t c = 0; c < row.size(); ++c)
            slice.columns[c].push_back(row[c]);
        if (!names.empty()) slice.columns[8].push_back(t.name ? position_in(names, *t.name) : kNaN);
    }
    return slice;
}

JsonValue build_transition_table(std::span<const Transition> transitions,
                                 std::string_view counted_as) {
    std::uint64_t count = 0;
    bool several_products = false;
    for (const Transition& t : transitions) {
        count = saturating_add(count, std::max<std::uint64_t>(t.products, 1));
        several_products = several_products || t.products > 1;
    }
    json::Object summary;
    summary.push_back("count", count);
    if (!several_products) {
        using Triple = std::tuple<std::string_view, std::optional<std::uint64_t>,
                                  std::optional<std::uint64_t>>;
        std::vector<Triple> triples;
        triples.reserve(transitions.size());
        for (const Transition& t : transitions)
            triples.emplace_back(t.polarity, bits(t.precursor_mz), bits(t.product_mz));
        std::sort(triples.begin(), triples.end());
        const auto distinct = std::unique(triples.begin(), triples.end()) - triples.begin();
        summary.push_back("precursor_product_pairs", static_cast<std::uint64_t>(distinct));
    }
    summary.push_back("counted_as", std::string(counted_as));
    summary.push_back("table", 0);
    return summary;
}

} // namespace tarnwhistle::core::transitions

#include "core/transitions.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tarnwhistle::core::transitions {
namespace {

Transition row(std::string polarity, std::optional<double> q1, std::optional<double> q3,
               std::uint32_t products = 1) {
    Transition t;
    t.polarity = std::move(polarity);
    t.precursor_mz = q1;
    t.product_mz = q3;
    t.products = products;
    return t;
}

TEST(Transitions, PolarityCategoriesAndTheirPositions) {
    std::vector<Transition> ts{row("positive", 100, 50), row("negative", 200, 60),
                               row("positive", 300, 70)};
    ts[0].id = 4;
    ts[1].window = std::make_pair(1.5, 2.5);
    ts[2].collision_energy = 22;
    EXPECT_EQ(polarity_categories(ts), (std::vector<std::string>{"negative", "positive"}));

    const TableInfo table = table_info(ts, "scan method");
    EXPECT_EQ(table.name, "MRM transitions");
    EXPECT_EQ(table.row_count, 3u);
    ASSERT_EQ(table.columns.size(), 8u); // no names: no column 8
    EXPECT_EQ(table.columns[0].label, "scan method");
    EXPECT_EQ(table.columns[6].name, "rt_start_min");
    EXPECT_EQ(table.columns[6].unit, "min");
    EXPECT_EQ(table.columns[5].extra.at("categories"),
              JsonValue(json::Array{"negative", "positive"}));

    const TableSlice slice = read_table(ts, 0, kNoLimit);
    ASSERT_EQ(slice.columns.size(), 8u);
    EXPECT_EQ(slice.columns[5], (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(slice.columns[0][0], 4.0);
    EXPECT_TRUE(std::isnan(slice.columns[0][1]));
    EXPECT_EQ(slice.columns[6][1], 1.5);
    EXPECT_EQ(slice.columns[7][1], 2.5);
    EXPECT_TRUE(std::isnan(slice.columns[6][0]) && std::isnan(slice.columns[7][2]));
    EXPECT_EQ(slice.columns[4][2], 22.0);
    EXPECT_EQ(slice.columns[3], (std::vector<double>{1, 1, 1}));

    // Positions come from the whole list, whatever the window read.
    const TableSlice tail = read_table(ts, 1, 1);
    EXPECT_EQ(tail.first_row, 1u);
    EXPECT_EQ(tail.columns[5], std::vector<double>{0});

    const TableSlice past = read_table(ts, 9, 5);
    EXPECT_EQ(past.first_row, 3u);
    EXPECT_TRUE(past.columns[0].empty());
    const TableSlice none = read_table(ts, 2, 0);
    EXPECT_EQ(none.first_row, 2u);
    EXPECT_TRUE(none.columns[0].empty());
}

TEST(Transitions, NameColumnOnlyWhenSomeRowHasAName) {
    std::vector<Transition> ts(10, row("positive", 1, 2));
    ts[6].name = "caffeine";
    const TableInfo table = table_info(ts, "experiment");
    ASSERT_EQ(table.columns.size(), 9u);
    EXPECT_EQ(table.columns[8].name, "name");
    EXPECT_EQ(table.columns[8].extra.at("categories"), JsonValue(json::Array{"caffeine"}));
    const TableSlice slice = read_table(ts, 0, kNoLimit);
    ASSERT_EQ(slice.columns.size(), 9u);
    EXPECT_EQ(slice.columns[8][6], 0.0);
    EXPECT_EQ(std::count_if(slice.columns[8].begin(), slice.columns[8].end(),
                            [](double v) { return std::isnan(v); }),
              9);
}

TEST(Transitions, SummaryObject) {
    // Same precursor, product and polarity in two windows: one pair, counted twice.
    std::vector<Transition> windows{row("positive", 100, 50),  row("positive", 100, 50),
                                    row("negative", 100, 50),  row("positive", std::nullopt, 50),
                                    row("positive", -0.0, 50), row("positive", 0.0, 50)};
    windows[0].window = std::make_pair(1.0, 2.0);
    windows[1].window = std::make_pair(3.0, 4.0);
    const JsonValue summary = build_transition_table(windows, "one per transition of the method");
    const json::Object& o = *summary.as_object();
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0].key, "count");
    EXPECT_EQ(o[0].value, JsonValue(6));
    EXPECT_EQ(o[1].key, "precursor_product_pairs");
    EXPECT_EQ(o[1].value, JsonValue(5)); // -0.0 and 0.0 differ in their bits
    EXPECT_EQ(o[2].key, "counted_as");
    EXPECT_EQ(o[2].value, JsonValue("one per transition of the method"));
    EXPECT_EQ(o[3].key, "table");
    EXPECT_EQ(o[3].value, JsonValue(0));

    const std::vector<Transition> several{row("positive", 100, std::nullopt, 3),
                                          row("positive", 200, 70, 0)};
    const JsonValue s = build_transition_table(several, "x");
    EXPECT_EQ(*s.as_object()->find("count"), JsonValue(4));
    EXPECT_FALSE(s.as_object()->contains("precursor_product_pairs"));
}

} // namespace
} // namespace tarnwhistle::core::transitions

#include "lib/flatten.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::native {
namespace {

TEST(FlattenParts, ColumnMajorAndRefusesUnequalParts) {
    auto flat = flatten_parts({{1, 2}, {3, 4}, {5, 6}}, "columns");
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(flatten_parts({}, "columns")->empty());
    // A table's columns are held to the same rule as a trace's channels: the array must hold
    // rows × columns values.
    auto table = flatten_parts({std::vector<double>(10, 1.0), std::vector<double>(9, 1.0)}, "columns");
    ASSERT_FALSE(table);
    EXPECT_EQ(core::error::display_error(table.error()),
              "reader returned columns of unequal length (9 vs 10)");
    auto trace = flatten_parts({{1}, {}}, "channels");
    EXPECT_EQ(core::error::display_error(trace.error()),
              "reader returned channels of unequal length (0 vs 1)");
}

} // namespace
} // namespace tarnwhistle::native

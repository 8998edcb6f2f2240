// Long-form well tables.

#include <gtest/gtest.h>

#include <cmath>

#include "assay/data.hpp"
#include "core/error.hpp"

namespace tarnwhistle::assay {
namespace {

TEST(LongTables, Detection) {
    const struct {
        const char* text;
        bool yes;
    } cases[] = {
        {"Well;OD600;Time (min)\nA1;0.1;0", true},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\"well\",\"Value\"\r\n", true},
        {"well\tsignal", true},
        {"plate,value\nA1,1", false},
        {"well,concentration", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data::looks_like_long_table(c.text), c.yes) << c.text;
}

TEST(LongTables, Columns) {
    auto p =
        data::parse_long_table("Well;OD600;Time (min)\nA1;0.1;0\nA1;0.2;5\nA1;0.3;10\n", "f.csv");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->format, "long-csv");
    ASSERT_EQ(p->values.size(), 3u);
    EXPECT_EQ(p->values[1].time_s, 300);
    EXPECT_EQ(p->values[2].time_s, 600);
    ASSERT_EQ(p->reads.size(), 1u);
    EXPECT_EQ(p->reads[0].label, "OD600");
    EXPECT_FALSE(p->embedded_layout);

    // time_s beats time, time beats time_min, whatever the column order.
    auto t = data::parse_long_table("time_min,well,value,time\n2,A1,1,7", "f");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->values[0].time_s, 7);
    // The leftmost value column is the value column; a comma header with two semicolons and two
    // commas is cut at commas.
    auto v = data::parse_long_table("well,Signal,Value\nA1,1,2", "f");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->values[0].value, 1);
    auto c = data::parse_long_table("well,value,a;b;c\nA1,3,x", "f");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->values[0].value, 3);
}

TEST(LongTables, ReadsAndLayouts) {
    auto numbered = data::parse_long_table("well,value,read\nA1,1,1\nA1,2,2\nA2,3,1", "f");
    ASSERT_TRUE(numbered);
    ASSERT_EQ(numbered->reads.size(), 2u);
    EXPECT_EQ(numbered->reads[1].number, 2u);
    EXPECT_EQ(numbered->reads[1].label, "value");
    auto labelled = data::parse_long_table("well,value,read\nA1,1,OD\nA1,2,FL\nA2,3,OD", "f");
    ASSERT_TRUE(labelled);
    ASSERT_EQ(labelled->reads.size(), 2u);
    EXPECT_EQ(labelled->reads[0].label, "OD");
    EXPECT_EQ(labelled->reads[1].label, "FL");
    EXPECT_EQ(labelled->values[2].read, 1u);

    auto with_layout = data::parse_long_table(
        "well,value,sample,wavelength\nA1,0.5,STD 1,450\nB1,0.7,S2,450\n", "f");
    ASSERT_TRUE(with_layout);
    ASSERT_TRUE(with_layout->embedded_layout);
    EXPECT_EQ(with_layout->embedded_layout->sources, std::vector<std::string>{"columns of f"});
    EXPECT_EQ(with_layout->embedded_layout->wells.at({1, 0}).sample, "S2");
    EXPECT_EQ(with_layout->values[0].wavelength_nm, 450);
    // A decimal comma is no number.
    auto comma = data::parse_long_table("well;value\nA1;0,5", "f");
    ASSERT_TRUE(comma);
    EXPECT_TRUE(std::isnan(comma->values[0].value));
}

TEST(LongTables, Refusals) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"sample,value\nA1,1", "usage error: f: no `well` column"},
        {"well,conc\nA1,1", "usage error: f: no value column (`value`, `signal`, `od`, …)"},
        {"well,value\nA1,1\n\nZ99x,2", "usage error: f: line 4: `Z99x` is not a well name"},
        {"well,value\n\n  \n", "usage error: f: no rows"},
    };
    for (const auto& c : cases) {
        auto p = data::parse_long_table(c.text, "f");
        ASSERT_FALSE(p) << c.text;
        EXPECT_EQ(core::error::display_error(p.error()), c.message);
    }
}

} // namespace
} // namespace tarnwhistle::assay

// Well lists.

#include <gtest/gtest.h>

#include "assay/data.hpp"
#include "assay/layout.hpp"

namespace tarnwhistle::assay {
namespace {

std::string names(const std::vector<WellKey>& wells) {
    std::string out;
    for (const WellKey& w : wells) {
        if (!out.empty()) out += ' ';
        out += layout::well_name(w.first, w.second);
    }
    return out;
}

TEST(WellLists, Parses) {
    const struct {
        const char* text;
        const char* wells;
    } cases[] = {
        {"A1,A2;A3 B4", "A1 A2 A3 B4"}, {"A1,,A1", "A1 A1"},   {"A1:B3", "A1 A2 A3 B1 B2 B3"},
        {"B3:A1", "A1 A2 A3 B1 B2 B3"}, {"A1-A3", "A1 A2 A3"}, {" h1 , H2 ", "H1 H2"},
    };
    for (const auto& c : cases) {
        auto w = data::parse_wells(c.text);
        ASSERT_TRUE(w) << c.text << ": " << w.error();
        EXPECT_EQ(names(*w), c.wells) << c.text;
    }
    auto plate384 = data::parse_wells("A1:P24");
    ASSERT_TRUE(plate384);
    EXPECT_EQ(plate384->size(), 384u);
    auto plate1536 = data::parse_wells("A1:AF48");
    ASSERT_TRUE(plate1536);
    EXPECT_EQ(plate1536->size(), 1536u);
}

TEST(WellLists, Refusals) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"A1:A3-B4", "`A3-B4` is not a well name"},
        {"A1\tA2", "`A1\tA2` is not a well name"},
        {"A:H12", "`A` is not a well name"},
        {"A1:ZZZ9999", "well range `A1:ZZZ9999` is too large"},
        {"", "no wells in ``"},
        {" , ,", "no wells in ` , ,`"},
        {"A1,Q", "`Q` is not a well name"},
    };
    for (const auto& c : cases) {
        auto w = data::parse_wells(c.text);
        ASSERT_FALSE(w) << c.text;
        EXPECT_EQ(w.error(), c.message);
    }
}

TEST(WellLists, TotalIsCapped) {
    // Each range is within the per-range cap; together they would name millions of wells from a
    // few bytes of options.
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "A1:ZZ1000 "; // 702,000 wells each
    auto w = data::parse_wells(text);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "the list names more than 1048576 wells (at `A1:ZZ1000`)");
}

} // namespace
} // namespace tarnwhistle::assay

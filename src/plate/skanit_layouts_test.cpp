#include "plate/skanit_layouts.hpp"

#include <gtest/gtest.h>

#include "plate/vendor_rows_test_support.hpp"

namespace tarnwhistle::plate::vendors::skanit {
namespace {

using Wells = std::map<std::string, std::string>;

struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, LayoutMap>> layouts;
};

TEST(SkanitLayoutDefinitions, BlocksOfLetteredRows) {
    const std::vector<Case> cases = {
        {"sample, group and concentration lines per row",
         {"Name|Plate 1", "|#1|#2|#10", "A|Un1|Un2|Std1", "|G1|G1|G2", "|1|2|0.5", "B|S", "",
          "A|ignored"},
         {{"Plate 1",
           {{"Conc/Dil", Wells{{"A1", "1"}, {"A10", "0.5"}, {"A2", "2"}}},
            {"Group", Wells{{"A1", "G1"}, {"A10", "G2"}, {"A2", "G1"}}},
            {"Sample", Wells{{"A1", "Un1"}, {"A10", "Std1"}, {"A2", "Un2"}, {"B1", "S"}}}}}}},
        {"blank cells store nothing; an all-blank block adds no layout",
         {"|1|2", "A||", "B| |", "", "|1|2", "A|x"},
         {{"Plate 1", {{"Sample", Wells{{"A1", "x"}}}}}}},
        {"a fourth continuation line is skipped and the block goes on",
         {"|1|2", "A|s", "|g", "|c", "|extra", "B|t"},
         {{"Plate 1",
           {{"Conc/Dil", Wells{{"A1", "c"}}},
            {"Group", Wells{{"A1", "g"}}},
            {"Sample", Wells{{"A1", "s"}, {"B1", "t"}}}}}}},
        {"a header starting at 2 or with one number is no header",
         {"|2|3", "A|x", "|1|x|3", "A|y", "|1|2", "A|z"},
         {{"Plate 1", {{"Sample", Wells{{"A1", "z"}}}}}}},
        {"lower-case a is row 26; Ab is skipped, AB is row 27",
         {"|1|2", "a|p|q", "Ab|r", "AB|s", "|g"},
         {{"Plate 1",
           {{"Group", Wells{{"AB1", "g"}}},
            {"Sample", Wells{{"AA1", "p"}, {"AA2", "q"}, {"AB1", "s"}}}}}}},
        {"after a skipped label a blank-first row ends the block",
         {"|1|2", "A|p", "Ab|r", "|g", "B|s"},
         {{"Plate 1", {{"Sample", Wells{{"A1", "p"}}}}}}},
        {"a header directly under a lettered row is read as its group line",
         {"|1|2", "A|x", "|1|2", "B|y"},
         {{"Plate 1",
           {{"Group", Wells{{"A1", "1"}, {"A2", "2"}}},
            {"Sample", Wells{{"A1", "x"}, {"B1", "y"}}}}}}},
        {"a header followed by a blank-first row adds nothing", {"|1|2", "|x|y"}, {}},
        {"a Name row ends a block; several blocks under one name",
         {"Name|P", "|1|2", "A|x", "", "|1|2", "B|y", "Name", "|1|2", "C|z"},
         {{"P", {{"Sample", Wells{{"A1", "x"}}}}},
          {"P", {{"Sample", Wells{{"B1", "y"}}}}},
          {"", {{"Sample", Wells{{"C1", "z"}}}}}}},
        {"number cells and the limits of column numbers",
         {"|#1|#2|#12|12.5|#3", "A|a|b|c|d|e", "", "|1|2|9999|10000", "B|f|g|h|i"},
         {{"Plate 1", {{"Sample", Wells{{"A1", "a"}, {"A12", "c"}, {"A2", "b"}}}}},
          {"Plate 1", {{"Sample", Wells{{"B1", "f"}, {"B2", "g"}, {"B9999", "h"}}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sheet::Sheet s = testing::sheet_of("Layout definitions", c.lines);
        EXPECT_EQ(read_layout_definitions(s.rows), c.layouts);
    }
}

} // namespace
} // namespace tarnwhistle::plate::vendors::skanit

// Layout records, layout text (long lists and plate maps) and embedded layouts.

#include <gtest/gtest.h>

#include "assay/layout.hpp"
#include "core/json/parse.hpp"

namespace tarnwhistle::assay {
namespace {

using Kind = LayoutField::Kind;

const WellLayout& at(const PlateLayout& l, std::uint32_t r, std::uint32_t c) {
    static const WellLayout none;
    auto it = l.wells.find({r, c});
    return it == l.wells.end() ? none : it->second;
}

TEST(LayoutRecords, FieldsAndUnits) {
    const struct {
        const char* header;
        Kind kind;
        const char* other;
    } cases[] = {
        {"Well Type", Kind::Role, ""},
        {"Sample Name", Kind::Sample, ""},
        {"Compound ID", Kind::Compound, ""},
        {"Std Conc", Kind::Concentration, ""},
        {"Dil.", Kind::Dilution, ""},
        {"Replicate Of", Kind::Group, ""},
        {"ID", Kind::Sample, ""},
        {"Conc(nM)", Kind::Concentration, ""},
        {"Concentration [ µM ]", Kind::Concentration, ""},
        {"Concentration_uM", Kind::Concentration, ""},
        {"Notes", Kind::Other, "Notes"},
        {"  Notes ", Kind::Other, "Notes"},
    };
    for (const auto& c : cases) {
        const LayoutField f = layout::field_for_header(c.header);
        EXPECT_EQ(f.kind, c.kind) << c.header;
        EXPECT_EQ(f.name, c.other) << c.header;
    }
    EXPECT_EQ(layout::bracket_unit("Conc(nM)"), "nM");
    EXPECT_EQ(layout::bracket_unit("Concentration [ µM ]"), "µM");
    EXPECT_EQ(layout::bracket_unit("Conc () [nM]"), std::nullopt);
    EXPECT_EQ(layout::bracket_unit("Conc (nM"), std::nullopt);
    EXPECT_EQ(layout::bracket_unit("Dose [mg/L)"), "mg/L");
}

TEST(LayoutRecords, ConcentrationAndDilutionCells) {
    const struct {
        const char* text;
        std::optional<double> value;
        std::optional<std::string> unit;
        std::optional<std::string> as_text;
    } concentrations[] = {
        {"10", 10, std::nullopt, std::nullopt},
        {"2.5 µM", 2.5, "µM", std::nullopt},
        {"1e-3nM", 0.001, "nM", std::nullopt},
        {"-5", -5, std::nullopt, std::nullopt},
        {"10-20 µM", 10, "-20 µM", std::nullopt},
        {"e5", std::nullopt, std::nullopt, "e5"},
        {"abc", std::nullopt, std::nullopt, "abc"},
        {"1.2.3", std::nullopt, std::nullopt, "1.2.3"},
        {"1e999", std::nullopt, std::nullopt, "1e999"},
        {"  ", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : concentrations) {
        WellLayout w;
        std::optional<std::string> unit;
        layout::set_well_field(w, {Kind::Concentration, {}}, c.text, unit);
        EXPECT_EQ(w.concentration, c.value) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
        auto it = w.extra.find("concentration_text");
        EXPECT_EQ(it == w.extra.end() ? std::nullopt : std::optional<std::string>(it->second),
                  c.as_text)
            << c.text;
    }
    // The first unit stays: a later, different one is not converted.
    WellLayout w;
    std::optional<std::string> unit = "nM";
    layout::set_well_field(w, {Kind::Concentration, {}}, "3 µM", unit);
    EXPECT_EQ(unit, "nM");
    EXPECT_EQ(w.concentration, 3);

    const struct {
        const char* text;
        std::optional<double> factor;
    } dilutions[] = {{"1:10", 10},
                     {"1 / 4", 4},
                     {"10x", 10},
                     {"10 X", 10},
                     {"0.5", 2},
                     {"1", 1},
                     {"2:1", 0.5},
                     {"0", std::nullopt},
                     {"1:0", std::nullopt},
                     {"x", std::nullopt},
                     {"abc", std::nullopt},
                     {"", std::nullopt}};
    for (const auto& d : dilutions)
        EXPECT_EQ(layout::parse_dilution(d.text), d.factor) << d.text;
    WellLayout zero;
    layout::set_well_field(zero, {Kind::Dilution, {}}, "0", unit);
    EXPECT_EQ(zero.extra.at("dilution_text"), "0");
}

TEST(LayoutRecords, RolesAndMerge) {
    std::optional<std::string> unit;
    const struct {
        const char* text;
        Role role;
    } cells[] = {{"Blank", Role::Blank}, {"STD 2", Role::Standard}, {"Inhibitor", Role::Sample}};
    for (const auto& c : cells) {
        WellLayout w;
        layout::set_well_field(w, {Kind::Role, {}}, c.text, unit);
        EXPECT_EQ(w.role, c.role) << c.text;
        EXPECT_EQ(w.role_text, c.text);
    }

    PlateLayout base;
    WellLayout& b2 = layout::well_entry(base, 1, 1);
    b2.role = Role::Standard;
    b2.role_text = "Std";
    b2.concentration = 5;
    b2.sample = "old";
    base.sources = {"file"};
    PlateLayout top;
    layout::well_entry(top, 1, 1).sample = "new";
    WellLayout& a1 = layout::well_entry(top, 0, 0);
    a1.role = Role::Blank; // no role text: clears none in the base (A1 is new)
    top.sources = {"layout_text"};
    top.unit = "nM";
    layout::merge_layout(base, std::move(top));
    EXPECT_EQ(at(base, 1, 1).role, Role::Standard);
    EXPECT_EQ(at(base, 1, 1).concentration, 5);
    EXPECT_EQ(at(base, 1, 1).sample, "new");
    EXPECT_EQ(at(base, 0, 0).role, Role::Blank);
    EXPECT_EQ(base.sources, (std::vector<std::string>{"file", "layout_text"}));
    EXPECT_EQ(base.unit, "nM");

    // A role in the overlay replaces role text too, even when the overlay has none.
    PlateLayout flags;
    layout::well_entry(flags, 1, 1).role = Role::Empty;
    layout::merge_layout(base, std::move(flags));
    EXPECT_EQ(at(base, 1, 1).role, Role::Empty);
    EXPECT_EQ(at(base, 1, 1).role_text, std::nullopt);
}

TEST(LayoutText, LongLists) {
    auto l = layout::parse_layout_text("\xEF\xBB\xBFWell,Role,Conc (µM)\nA1,Blank,\nB2,Std,5\n",
                                       "layout_text");
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ(l->unit, "µM");
    EXPECT_EQ(l->sources, std::vector<std::string>{"layout_text"});
    EXPECT_EQ(at(*l, 0, 0).role, Role::Blank);
    EXPECT_EQ(at(*l, 1, 1).concentration, 5);

    // Quoting: a delimiter inside quotes, doubled quotes, a quote opening mid-cell.
    auto q = layout::parse_layout_text("Well,Sample,Compound\nA1,\"Compound, batch 2\",a\"b,c\"d\n"
                                       "A2,\"say \"\"hi\"\"\",x",
                                       "t");
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(at(*q, 0, 0).sample, "Compound, batch 2");
    EXPECT_EQ(at(*q, 0, 0).compound, "ab,cd");
    EXPECT_EQ(at(*q, 0, 1).sample, "say \"hi\"");

    // Row and column mode.
    const struct {
        const char* row;
        std::optional<WellKey> well;
        const char* error;
    } rc[] = {{"B,3", WellKey{1, 2}, ""},
              {"2,3", WellKey{1, 2}, ""},
              {"2,+3", WellKey{1, 2}, ""},
              {"0,3", std::nullopt, "t: line 2: bad row `0`"},
              {"2,-3", std::nullopt, "t: line 2: bad column `-3`"},
              {"2,3.0", std::nullopt, "t: line 2: bad column `3.0`"}};
    for (const auto& c : rc) {
        auto r = layout::parse_layout_text(std::string("Row,Col,Sample\n") + c.row + ",S1", "t");
        if (c.well) {
            ASSERT_TRUE(r) << c.row << ": " << r.error();
            EXPECT_EQ(at(*r, c.well->first, c.well->second).sample, "S1") << c.row;
        } else {
            ASSERT_FALSE(r) << c.row;
            EXPECT_EQ(r.error(), c.error);
        }
    }

    // "Well ID" locates wells only without another well column.
    auto both = layout::parse_layout_text("Well ID,Well\nS9,C3", "t");
    ASSERT_TRUE(both);
    EXPECT_EQ(at(*both, 2, 2).sample, "S9");
    auto id = layout::parse_layout_text("Well ID,Sample\nC3,S9", "t");
    ASSERT_TRUE(id);
    EXPECT_EQ(at(*id, 2, 2).sample, "S9");

    // A row with no field values still creates its well; an all-empty row is skipped.
    auto bare = layout::parse_layout_text("Well,Sample\n,\nD4,", "t");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->wells.size(), 1u);
    EXPECT_TRUE(bare->wells.contains({3, 3}));
}

TEST(LayoutText, Refusals) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"Well,Sample\nZ99x,S1", "layout_text: line 2: `Z99x` is not a well name"},
        {"title\nnotes\nWell,Sample\nZ99x,S1", "layout_text: line 4: `Z99x` is not a well name"},
        {"Well,Sample\n", "layout_text: the layout lists no wells"},
        {"just notes\nno grid here",
         "layout_text: no plate-map block (a header of column numbers 1 2 3 …) and no `well` "
         "column found"},
        {",1,2\nA,x,y",
         "layout_text: line 1: a plate-map block needs a field name in its corner cell (`role`, "
         "`sample`, `concentration`, …)"},
        // A block whose corner names a well column makes the text a long list.
        {"Well,1,2\nA,x,y", "layout_text: line 2: `A` is not a well name"},
    };
    for (const auto& c : cases) {
        auto r = layout::parse_layout_text(c.text, "layout_text");
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.message);
    }
    // A long-list header on line 21 is not looked for: the text is read as plate-map blocks.
    std::string late(20, '\n');
    late += "Well,Sample\nA1,x";
    auto r = layout::parse_layout_text(late, "t");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("t: no plate-map block"));
}

TEST(LayoutText, Delimiters) {
    // Two tabs and two commas: tab. Three semicolons and three commas: comma.
    auto tab = layout::parse_layout_text("Well\tSample\nA1\tS,1\nA2\tb,c", "t");
    ASSERT_TRUE(tab);
    EXPECT_EQ(at(*tab, 0, 0).sample, "S,1");
    auto comma = layout::parse_layout_text("Well,Sample\nA1,S;1\nA2,a;b;c", "t");
    ASSERT_TRUE(comma);
    EXPECT_EQ(at(*comma, 0, 0).sample, "S;1");
    auto semi = layout::parse_layout_text("Well;Sample\nA1;S", "t");
    ASSERT_TRUE(semi);
    EXPECT_EQ(at(*semi, 0, 0).sample, "S");
}

TEST(LayoutText, PlateMaps) {
    auto roles =
        layout::parse_layout_text("Role,1,2,3\nA,Blank,Std 1,Sample\nB,Neg,Pos,DMSO\n", "t");
    ASSERT_TRUE(roles) << roles.error();
    const Role expected[2][3] = {{Role::Blank, Role::Standard, Role::Sample},
                                 {Role::Negative, Role::Positive, Role::Control}};
    for (std::uint32_t r = 0; r < 2; ++r)
        for (std::uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(at(*roles, r, c).role, expected[r][c]) << r << "," << c;

    // A title line names a block with an empty corner and gives the unit; a right-half block;
    // a row letter that does not advance ends the block.
    auto conc = layout::parse_layout_text(
        "Concentration (nM)\n,7,8\nA,1,2\nC,3,4\nB,5,6\n\nSample,1.0,2\nA,s1,s2\n", "t");
    ASSERT_TRUE(conc) << conc.error();
    EXPECT_EQ(conc->unit, "nM");
    EXPECT_EQ(at(*conc, 0, 6).concentration, 1);
    EXPECT_EQ(at(*conc, 2, 7).concentration, 4);
    EXPECT_FALSE(conc->wells.contains({1, 6}));
    EXPECT_EQ(at(*conc, 0, 1).sample, "s2");

    // Column numbers that skip head no block.
    auto skip = layout::parse_layout_text("Role,1,2,4\nA,x,y,z", "t");
    ASSERT_FALSE(skip);
}

TEST(EmbeddedLayouts, Shapes) {
    const auto parse = [](std::string_view text) {
        auto v = core::json::parse(text);
        EXPECT_TRUE(v);
        return layout::embedded_layout(*v);
    };
    for (const char* none : {"\"x\"", "3", "[1]", "{}", "{\"Sample\":{\"Z\":\"a\",\"A0\":\"b\"}}"})
        EXPECT_FALSE(parse(none)) << none;

    auto flat = parse(R"j({"A1":"STD1","B1":"SPL2"})j");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->sources, std::vector<std::string>{"embedded:Sample"});
    EXPECT_EQ(at(*flat, 1, 0).sample, "SPL2");

    auto gen5 = parse(R"j({"Well ID":{"A1":"STD1","A2":"SPL1","A3":"SPL2","A4":"SPL3"},
                          "Conc/Dil":{"A1":100,"A2":"1:10","A3":"100","A4":"1/10"}})j");
    ASSERT_TRUE(gen5);
    EXPECT_EQ(at(*gen5, 0, 0).sample, "STD1");
    EXPECT_EQ(at(*gen5, 0, 0).concentration, 100);
    EXPECT_EQ(at(*gen5, 0, 1).dilution, 10);
    EXPECT_EQ(at(*gen5, 0, 2).extra.at("conc_dil"), "100");
    EXPECT_EQ(at(*gen5, 0, 3).extra.at("conc_dil"), "1/10");
    EXPECT_EQ(gen5->sources, (std::vector<std::string>{"embedded:Well ID", "embedded:Conc/Dil"}));

    auto conc = parse(R"j({"Concentration":{"C3":"5 nM"}})j");
    ASSERT_TRUE(conc);
    EXPECT_EQ(at(*conc, 2, 2).concentration, 5);
    EXPECT_EQ(conc->unit, "nM");
    auto bracket = parse(R"j({"Concentration (nM)":{"C3":5}})j");
    ASSERT_TRUE(bracket);
    EXPECT_EQ(at(*bracket, 2, 2).concentration, 5);
    EXPECT_EQ(bracket->unit, std::nullopt);

    auto misc = parse(R"j({"Group":{"A1":"G1"},"Plate layout":{"A1":"Blank"},"Other":{"A1":null},
                          "skip":"me"})j");
    ASSERT_TRUE(misc);
    EXPECT_EQ(at(*misc, 0, 0).extra.at("assay_group"), "G1");
    EXPECT_EQ(at(*misc, 0, 0).group, std::nullopt);
    EXPECT_EQ(at(*misc, 0, 0).sample, "Blank");
    EXPECT_EQ(at(*misc, 0, 0).extra.at("Other"), "null");
    EXPECT_EQ(misc->sources.size(), 3u);
}

} // namespace
} // namespace tarnwhistle::assay

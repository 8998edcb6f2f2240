// Role words, the name rule, name keys and the well-name helpers.

#include <gtest/gtest.h>

#include "assay/layout.hpp"
#include "assay/roles.hpp"

namespace tarnwhistle::assay {
namespace {

using roles::role_from_name;
using roles::role_name;
using roles::role_word;

TEST(RoleVocabulary, RoleWords) {
    const struct {
        const char* text;
        std::optional<Role> role;
    } cases[] = {
        {"POS", Role::Positive},
        {"Pos. Ctrl", Role::Positive},
        {"N/A", Role::Empty},
        {"", Role::Empty},
        {"   ", Role::Empty},
        {"+", Role::Positive},
        {"-", Role::Negative},
        {" - ", Role::Negative},
        {"--", Role::Empty},
        {"S", Role::Standard},
        {"x", Role::Sample},
        {"DMSO", Role::Control},
        {"Vehicle Control", Role::Control},
        {"stdcurve", Role::Standard},
        {"STD1", std::nullopt},
        {"Blank 2", std::nullopt},
        {"Inhibitor", std::nullopt},
        // Keys longer than 15 bytes are never role words.
        {"positivecontrolx", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(role_word(c.text), c.role) << c.text;
}

TEST(RoleVocabulary, RoleFromName) {
    const struct {
        const char* text;
        Role role;
    } cases[] = {
        {"STD 1", Role::Standard},
        {"Std:3", Role::Standard},
        {"S1", Role::Standard},
        {"S", Role::Sample},
        {"Sample 1", Role::Sample},
        {"Blank B1", Role::Blank},
        {"BL2", Role::Blank},
        {"Buffer only", Role::Blank},
        {"PC", Role::Positive},
        {"Pos2", Role::Positive},
        {"NC 3", Role::Negative},
        {"neg", Role::Negative},
        {"Ctrl-4", Role::Control},
        {"DMSO 0.1%", Role::Control},
        {"-", Role::Empty},
        {"+", Role::Sample},
        {"n/a", Role::Sample},
        {"na", Role::Empty},
        {"stdcurve", Role::Sample},
        {"calib", Role::Sample},
        {"Cal 5", Role::Standard},
        {"STD1a", Role::Sample},
        {"", Role::Empty},
        {"PosCtrl 2", Role::Positive},
        {"negcontrol-b", Role::Negative},
        {"untreated 3", Role::Control},
    };
    for (const auto& c : cases)
        EXPECT_EQ(role_from_name(c.text), c.role) << c.text;
    EXPECT_EQ(role_name(std::nullopt), "unassigned");
    EXPECT_EQ(role_name(Role::Positive), "positive");
}

TEST(RoleVocabulary, NormalizeKey) {
    EXPECT_EQ(layout::normalize_key("Pos. Ctrl"), "posctrl");
    EXPECT_EQ(layout::normalize_key("pos_ctrl"), "posctrl");
    EXPECT_EQ(layout::normalize_key("N/A"), "n/a");
    EXPECT_EQ(layout::normalize_key(" - "), "-");
    EXPECT_EQ(layout::normalize_key("Conc (µM)"), "conc(µm)");
    EXPECT_EQ(layout::normalize_key("\tWell\u00A0"), "well");
}

TEST(WellNames, RowLettersAndNames) {
    const struct {
        std::uint32_t row;
        const char* letters;
    } rows[] = {{0, "A"},   {25, "Z"},   {26, "AA"},   {27, "AB"},       {51, "AZ"},
                {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {4294967295u, ""}};
    for (const auto& r : rows)
        EXPECT_EQ(layout::row_letters(r.row), r.letters) << r.row;

    const struct {
        const char* text;
        std::optional<WellKey> well;
    } names[] = {
        {"A1", WellKey{0, 0}},    {"a01", WellKey{0, 0}}, {" H 12 ", WellKey{7, 11}},
        {"AA3", WellKey{26, 2}},  {"A 1", WellKey{0, 0}}, {"ZZZ9999", WellKey{18277, 9998}},
        {"A", std::nullopt},      {"1A", std::nullopt},   {"A0", std::nullopt},
        {"A12345", std::nullopt}, {"A1B", std::nullopt},  {"AAAA1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& n : names)
        EXPECT_EQ(layout::parse_well_name(n.text), n.well) << n.text;
    EXPECT_EQ(layout::parse_row_letters("zzz"), 18277u);
}

TEST(WellNames, ListsAndRoleArguments) {
    std::vector<WellKey> seven;
    for (std::uint32_t c = 0; c < 7; ++c)
        seven.emplace_back(0, c);
    EXPECT_EQ(layout::well_list(seven), "A1, A2, A3, A4, A5, A6, …");
    seven.pop_back();
    EXPECT_EQ(layout::well_list(seven), "A1, A2, A3, A4, A5, A6");
    EXPECT_EQ(layout::well_list({{2, 4}}), "C5");
    EXPECT_EQ(layout::well_list({}), "");
    EXPECT_EQ(layout::role_argument("no drug", "ROLE"), "'no drug=ROLE'");
    EXPECT_EQ(layout::role_argument("vehicle", "negative"), "vehicle=negative");
    EXPECT_EQ(layout::role_argument("a\tb", "x"), "'a\tb=x'");
    EXPECT_EQ(layout::role_argument("", "x"), "=x");
}

} // namespace
} // namespace tarnwhistle::assay

#include "qpcr/rdml_helpers.hpp"

#include <gtest/gtest.h>

#include "qpcr/names.hpp"

namespace tarnwhistle::qpcr {
namespace {

TEST(RdmlRootTest, RecognisesRootsBehindPrologues) {
    struct Case {
        std::string_view text;
        bool rdml;
    };
    const Case cases[] = {
        {"<rdml>", true},
        {"\xEF\xBB\xBF  <?xml version='1.0'?>\n<!-- c --><?pi x?> <rdml version='1.1'>", true},
        {"<ns:rdml xmlns:ns='x'/>", true},
        {"<rdml/>", true},
        {"<rdmlx>", false},
        {"<RDML>", false},
        {"<!DOCTYPE rdml><rdml>", false},
        {"<!-- open comment <rdml>", false},
        {"<?xml version='1.0'", false},
        {"", false},
        {"plain text", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rdml::is_rdml_xml(c.text), c.rdml) << c.text;
}

TEST(RdmlMembers, DataMembersFirstThenTopLevelXml) {
    const std::vector<std::string> names{"a.xml",         "dir/rdml_data.xml", "Run.XML",
                                         "RDML_DATA.xml", "dir/b.xml",         "notes.txt",
                                         "rdml_data.xml"};
    EXPECT_EQ(rdml::member_candidates(names),
              (std::vector<std::string>{"RDML_DATA.xml", "rdml_data.xml", "a.xml", "Run.XML"}));
    const auto error = rdml::no_rdml_document_error();
    EXPECT_EQ(core::error::display_error(error),
              "rdml: corrupt file: the zip holds no RDML document (no rdml_data.xml, no .xml "
              "member with an <rdml> root)");
}

TEST(RdmlReactPosition, NumbersAndWellNames) {
    using P = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        std::string_view id;
        std::uint32_t columns;
        P position;
    };
    const Case cases[] = {
        {"1", 12, P{{0, 0}}},   {"12", 12, P{{0, 11}}},
        {"13", 12, P{{1, 0}}},  {"96", 12, P{{7, 11}}},
        {" 7 ", 12, P{{0, 6}}}, {"+7", 12, P{{0, 6}}},
        {"2", 0, P{{1, 0}}},    {"B3", 12, P{{1, 2}}},
        {"a1x", 12, P{{0, 0}}}, {"AA1", 12, P{{26, 0}}},
        {"0", 12, {}},          {"-1", 12, {}},
        {"ABC1", 12, {}},       {"A", 12, {}},
        {"12x", 12, {}},        {"", 12, {}},
        {"4294967296", 12, {}}, {"A0", 12, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rdml::react_position(c.id, c.columns), c.position) << c.id;
}

TEST(WellNames, FollowThePlateLabels) {
    struct Case {
        std::uint32_t rows, columns;
        std::string_view row_label, column_label;
        std::uint32_t row, column;
        std::string_view name;
    };
    const Case cases[] = {
        {8, 12, "ABC", "123", 1, 6, "B7"},   {8, 12, "123", "123", 2, 11, "3-12"},
        {1, 32, "123", "123", 0, 4, "5"},    {72, 1, "123", "123", 9, 0, "10"},
        {8, 12, "123", "ABC", 1, 27, "2AB"}, {30, 12, "ABC", "123", 26, 0, "AA1"},
    };
    for (const auto& c : cases) {
        qpcr::Run run;
        run.plate_rows = c.rows;
        run.plate_columns = c.columns;
        run.row_label = std::string(c.row_label);
        run.column_label = std::string(c.column_label);
        EXPECT_EQ(dataset::well_name(run, c.row, c.column), c.name);
    }
}

TEST(DyeNames, DistinctInOrderOfFirstAppearance) {
    QpcrDocument d;
    d.dyes = {{"FAM", {}}, {"", {}}};
    d.targets.push_back({.name = "t", .dye = "HEX"});
    qpcr::Run run;
    Reaction reaction;
    reaction.data.push_back({.dye = "FAM"});
    reaction.data.push_back({.dye = "ROX"});
    reaction.multicomponent.push_back({"Cy5", {}});
    run.reactions.push_back(reaction);
    d.runs.push_back(run);
    EXPECT_EQ(dataset::dye_names(d), (std::vector<std::string>{"FAM", "HEX", "ROX", "Cy5"}));
}

} // namespace
} // namespace tarnwhistle::qpcr

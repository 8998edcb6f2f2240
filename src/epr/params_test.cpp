#include "epr/params.hpp"

#include <gtest/gtest.h>

#include "epr/common.hpp"

namespace tarnwhistle::epr {
namespace {

TEST(EprDescriptor, GrammarOfLayersSectionsAndLines) {
    const auto d = params::parse_descriptor(
        "TITL dropped\n#DESC 1.2 * more words\nTITL 'it''s'\nNOTE 'first \\\nsecond'\n12.5 7\n"
        "#SPL 1.2\nMWFQ 9.4e9\nMWFQ 9.5e9 Hz\n HCF   3480 G \n#DSL 1.0\nlost value\n.DVC alpha, "
        "1.0\nA 1\nA 2\n"
        "#MHL 1.0\none\n*\n\n#SPL x\nthree\n");
    EXPECT_EQ(d.layer_versions.at("DESC"), "1.2");
    EXPECT_EQ(d.description.at("TITL"), "'it''s'");
    EXPECT_EQ(d.description.at("NOTE"), "first second");
    EXPECT_EQ(d.description.count("12.5"), 0u);
    EXPECT_EQ(d.standard_parameters.at("HCF"), "3480 G");
    EXPECT_EQ(params::descriptor_number(d, "MWFQ"), 9.5e9);
    ASSERT_EQ(d.device_parameters.size(), 1u);
    EXPECT_EQ(d.device_parameters[0].name, "alpha");
    EXPECT_EQ(d.device_parameters[0].entries.size(), 2u);
    EXPECT_EQ(d.history_lines, 3u);
    EXPECT_EQ(params::unquote(" ' a ' "), " a ");
    EXPECT_EQ(params::split_list("'a,b'"), (std::vector<std::string>{"'a", "b'"}));
}

TEST(EprCommon, QuantitiesDatesAndAxes) {
    EXPECT_EQ(common::quantity_for_axis("Field", "G"), "magnetic_field");
    EXPECT_EQ(common::quantity_for_axis("Time", " ns "), "time");
    EXPECT_EQ(common::quantity_for_axis("Power", "mw"), "power");
    EXPECT_EQ(common::quantity_for_axis("Time", "G"), "magnetic_field");
    EXPECT_EQ(common::quantity_for_axis("Points", ""), "x");
    EXPECT_EQ(common::parse_date_time("03/15/2019", "14:05:09"), "2019-03-15T14:05:09");
    EXPECT_EQ(common::parse_date_time("15-Mar-19", "14:05"), "2019-03-15T14:05:00");
    EXPECT_EQ(common::parse_date_time("03/15/2019", "25:00"), "2019-03-15");
    EXPECT_FALSE(common::parse_date_time("03/15/2019", "14:xx"));
    EXPECT_FALSE(common::parse_date_time("2019-03-15", std::nullopt));
    EXPECT_EQ(common::parse_date_time("1/2/99", std::nullopt), "1999-01-02");
    EXPECT_FALSE(common::parse_date_time("13/01/2020", std::nullopt));
    common::EprAxis a;
    a.quantity = "magnetic_field";
    a.first = 3400;
    a.step = 0.5;
    a.unit = "G";
    const auto extra = common::axis_extra(a, 1024);
    const auto* o = extra.as_object();
    double last = 0;
    ASSERT_TRUE(o->find("last")->get_f64(last));
    EXPECT_EQ(last, 3911.5);
    EXPECT_EQ(common::title(std::nullopt, "/d/run.DSC"), "run");
}

} // namespace
} // namespace tarnwhistle::epr

#include "core/xml/to_json.hpp"

#include <gtest/gtest.h>

#include "core/json/writer.hpp"

namespace tarnwhistle::core::xml {
namespace {

std::string converted(std::string_view xml) {
    auto object = xml_to_json(xml);
    return object ? json::to_text(json::Value(std::move(*object))) : "none";
}

TEST(XmlToJson, AttributesChildrenAndText) {
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {R"(<run id="7"><name>A</name></run>)", R"({"run":{"@id":7,"name":"A"}})"},
        {"<r><channel>1</channel><channel>x</channel><channel/></r>",
         R"({"r":{"channel":[1,"x",null]}})"},
        {"<r><channel>1</channel></r>", R"({"r":{"channel":1}})"},
        {R"(<r><v unit="s">2.5</v></r>)", R"({"r":{"v":{"@unit":"s","#text":2.5}}})"},
        {"<r><empty>  \n\t </empty></r>", R"({"r":{"empty":null}})"},
        // Text pieces around children are trimmed and joined without a separator.
        {"<r> x <b/> y <!-- c --> z </r>", R"({"r":{"b":null,"#text":"xyz"}})"},
        {"<r><![CDATA[ 42 ]]></r>", R"({"r":42})"},
        // Prefixes are dropped and namespace declarations are not attributes.
        {R"(<p:r xmlns:p="urn:x" xmlns:q="urn:y" q:id="a"><p:c>1</p:c></p:r>)",
         R"({"r":{"@id":"a","c":1}})"},
        {"<r/>", R"({"r":null})"},
        {"<r>", "none"},
        {"<!DOCTYPE r><r/>", "none"},
    };
    for (const auto& [xml, json] : cases)
        EXPECT_EQ(converted(xml), json) << xml;
}

TEST(XmlToJson, ManyDistinctChildNamesKeepFirstWinsOrder) {
    std::string xml = "<r>";
    for (int i = 0; i < 40; ++i)
        xml += "<k" + std::to_string(i) + ">" + std::to_string(i) + "</k" + std::to_string(i) + ">";
    xml += "<k3>again</k3><k39>last</k39></r>";
    auto object = xml_to_json(xml);
    ASSERT_TRUE(object);
    const json::Object& r = *(*object)[0].value.as_object();
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(r[0].key, "k0");
    EXPECT_EQ(r[39].key, "k39");
    EXPECT_EQ(json::to_text(r[3].value), R"([3,"again"])");
    EXPECT_EQ(json::to_text(r[39].value), R"([39,"last"])");
}

TEST(XmlToJson, DeepNestingEndsInAMarker) {
    std::string xml;
    for (int i = 0; i < 300; ++i)
        xml += "<e>";
    for (int i = 0; i < 300; ++i)
        xml += "</e>";
    auto object = xml_to_json(xml);
    ASSERT_TRUE(object);
    const json::Value* v = &(*object)[0].value; // depth 0
    for (int depth = 1; depth <= 257; ++depth) {
        ASSERT_NE(v->as_object(), nullptr) << depth;
        v = v->as_object()->find("e");
        ASSERT_NE(v, nullptr) << depth;
    }
    ASSERT_NE(v->as_string(), nullptr);
    EXPECT_EQ(*v->as_string(), "<nested too deep>");
}

TEST(ScalarValue, IntegersFloatsAndTexts) {
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"12", "12"},
        {"-3", "-3"},
        {"0", "0"},
        {"-0", "0"},
        {"007", R"("007")"},
        {"+5", R"("+5")"},
        {"1.50", "1.5"},
        {"1e3", "1000.0"},
        {"NaN", R"("NaN")"},
        {"inf", R"("inf")"},
        {"1e999", R"("1e999")"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", R"("18446744073709551616")"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", R"("-9223372036854775809")"},
        {"1_000", R"("1_000")"},
        {"0x10", R"("0x10")"},
        {"+1.5", R"("+1.5")"},
        {"", R"("")"},
        {" 1", R"(" 1")"},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(json::to_text(scalar_value(text)), json) << text;
    EXPECT_EQ(scalar_value("12").kind(), json::ValueKind::UInt);
    EXPECT_EQ(scalar_value("-3").kind(), json::ValueKind::Int);
}

} // namespace
} // namespace tarnwhistle::core::xml

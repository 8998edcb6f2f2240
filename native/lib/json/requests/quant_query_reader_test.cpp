// The chromatogram and peaks options: the names each kind takes, the schema's definitions, and
// the forms a compound is read from.

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "lib/json/requests/option_names.hpp"
#include "lib/json/requests/quant_query_reader.hpp"
#include "lib/json/requests/quant_query_schema.hpp"

namespace tarnwhistle::native::json {
namespace {

namespace cj = core::json;

cj::Value parse(std::string_view text) {
    auto v = cj::parse(text);
    EXPECT_TRUE(v);
    return v ? std::move(*v) : cj::Value{};
}

TEST(QuantQuery, OptionNamesAndDefinitions) {
    EXPECT_EQ(option_names(chromatogram_query_schema()).size(), 21u);
    const cj::Value peaks = peaks_query_schema();
    const OptionNames names = option_names(peaks);
    EXPECT_EQ(names.size(), 33u);
    EXPECT_TRUE(names.contains("rt") && names.contains("window"));
    EXPECT_FALSE(names.contains("rt_min") || names.contains("name"));
    const cj::Object& root = *peaks.as_object();
    EXPECT_EQ(*root.find("title")->as_string(), "PeaksQuery");
    const cj::Object& defs = *root.find("$defs")->as_object();
    const cj::Object& compound = *defs.find("Compound")->as_object();
    EXPECT_EQ(compound.find("properties")->as_object()->size(), 13u);
    EXPECT_TRUE(defs.find("Polarity")->as_object()->contains("oneOf"));
    const cj::Object& props = *root.find("properties")->as_object();
    EXPECT_EQ(props[0].key, "tic");
    EXPECT_EQ(props[20].key, "smooth");
    EXPECT_EQ(*props.find("run")->as_object()->find("format")->as_string(), "uint32");
}

TEST(QuantQuery, EmptyOptionsReadAsDefaults) {
    auto q = read_peaks_query(*parse("{}").as_object());
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->selection.tic);
    EXPECT_EQ(q->selection.run, 0u);
    EXPECT_FALSE(q->selection.sweep);
    EXPECT_TRUE(q->compounds.empty());
    auto c = read_chromatogram_query(*parse(R"({"sweep": null, "max_points": 0,
        "rt_range": [3, 1]})")
                                          .as_object());
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->selection.sweep);
    EXPECT_EQ(c->max_points, 0u);
    EXPECT_EQ(c->selection.rt_range->first, 3);
}

TEST(QuantQuery, CompoundForms) {
    auto object = read_compound(parse(R"({"name": "a", "rt": 3.2, "window": 0.2,
        "precursor": 195.1, "note": "ignored", "polarity": {"negative": null}})"));
    ASSERT_TRUE(object) << object.error();
    EXPECT_EQ(object->rt_min, 3.2);
    EXPECT_EQ(object->rt_window_min, 0.2);
    EXPECT_EQ(object->precursor_mz, 195.1);
    EXPECT_EQ(object->polarity, quant::extract::Polarity::Negative);
    auto array = read_compound(parse(R"(["b", 300.5])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->name, "b");
    EXPECT_EQ(array->mz, 300.5);
    const std::pair<const char*, const char*> bad[] = {
        {"[\"c\",1,2,3,4,5,6,7,null,1,2,3,4,5]",
         "invalid length 14, expected fewer elements in array"},
        {"7", "invalid type: integer `7`, expected struct Compound"},
        {R"({"name": "a", "rt": 1, "rt_min": 2})", "duplicate field `rt_min`"},
        {R"({"mz": 1})", "missing field `name`"},
        {R"({"name": "a", "ms_level": 2.0})", "invalid type: floating point `2.0`, expected u32"},
    };
    for (const auto& [text, reason] : bad) {
        auto r = read_compound(parse(text));
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), reason);
    }
}

} // namespace
} // namespace tarnwhistle::native::json

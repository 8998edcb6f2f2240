#include "lib/json/requests/tool_args_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "lib/json/python_json_check.hpp"

namespace tarnwhistle::native::json {
namespace {

template <class T> std::string fault_of(const core::json::ParseResult<T>& r) {
    return r ? std::string("(read)") : bad_request_message(r.error());
}

TEST(BatchToolArgsReader, MeasureAloneIsACompleteRequest) {
    auto r = read_batch_tool_args(R"(  {"measure": "stats"} )"
                                  "\r\n");
    ASSERT_TRUE(r) << fault_of(r);
    EXPECT_EQ(r->measure, "stats");
    EXPECT_TRUE(r->inputs.empty());
    EXPECT_FALSE(r->recursive);
    EXPECT_FALSE(r->image);
    EXPECT_EQ(r->level, 0u);
    EXPECT_EQ(r->offset, 0u);
    EXPECT_FALSE(r->limit);
    EXPECT_TRUE(r->options.empty());
}

TEST(BatchToolArgsReader, EveryValueForm) {
    auto r = read_batch_tool_args(R"({
        "inputs": ["a.tif", "b"], "recursive": true, "from_index": null, "query": "x",
        "image": null, "level": 4294967295, "limit": 18446744073709551615, "offset": 7,
        "channels": [0, 3], "trace": 2, "unknown": {"any": [1, {"deep": null}]},
        "options": {"z": 1, "a": [2.5, "t"], "m": {"k": null}}, "Measure": 5,
        "measure": "peaks", "where": [], "output": null, "overwrite": false})");
    ASSERT_TRUE(r) << fault_of(r);
    EXPECT_EQ(r->measure, "peaks");
    EXPECT_EQ(r->inputs, (std::vector<std::string>{"a.tif", "b"}));
    EXPECT_TRUE(r->recursive);
    EXPECT_FALSE(r->from_index);
    EXPECT_EQ(r->query, "x");
    EXPECT_FALSE(r->image);
    EXPECT_EQ(r->level, 4294967295u);
    EXPECT_EQ(r->limit, 18446744073709551615ull);
    EXPECT_EQ(r->offset, 7u);
    EXPECT_EQ(r->channels, (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(r->trace, 2u);
    EXPECT_FALSE(r->output);
    // Options keep their given order.
    EXPECT_EQ(core::json::to_text(core::json::Value(r->options)),
              R"({"z":1,"a":[2.5,"t"],"m":{"k":null}})");
}

struct FaultCase {
    const char* text;
    const char* fault;
};

TEST(BatchToolArgsReader, FaultsNameTheirPlace) {
    const FaultCase cases[] = {
        {"", "bad request: EOF while parsing a value at line 1 column 0"},
        {"  \n ", "bad request: EOF while parsing a value at line 2 column 1"},
        {R"({"measure":"x")", "bad request: EOF while parsing a value at line 1 column 14"},
        {"{}", "bad request: missing field `measure` at line 1 column 2"},
        {R"({"measure":"a","measure":"b"})",
         "bad request: duplicate field `measure` at line 1 column 25"},
        {R"({"measure":"x","inputs":"a.tif"})",
         "bad request: invalid type: string \"a.tif\", expected a sequence at line 1 column 31"},
        {R"({"measure":"x","inputs":null})",
         "bad request: invalid type: null, expected a sequence at line 1 column 28"},
        {R"({"measure":"x","level":null})",
         "bad request: invalid type: null, expected u32 at line 1 column 27"},
        {R"({"measure":"x","level":4294967296})",
         "bad request: invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
        {R"({"measure":"x","level":1.0})",
         "bad request: invalid type: floating point `1.0`, expected u32 at line 1 column 26"},
        {R"({"measure":"x","level":1e2})",
         "bad request: invalid type: floating point `100.0`, expected u32 at line 1 column 26"},
        {R"({"measure":"x","offset":-1})",
         "bad request: invalid value: integer `-1`, expected u64 at line 1 column 26"},
        {R"({"measure":"x","limit":18446744073709551616})",
         "bad request: invalid type: floating point `1.8446744073709552e+19`, expected u64 at "
         "line 1 column 43"},
        {R"({"measure":"x","recursive":"yes"})",
         "bad request: invalid type: string \"yes\", expected a boolean at line 1 column 32"},
        {R"({"measure":"x","options":[]})",
         "bad request: invalid type: sequence, expected a map at line 1 column 26"},
        {R"({"measure":7})", "bad request: invalid type: integer `7`, expected a string at line 1 "
                             "column 12"},
        {"{\"measure\":\"x\",\n\"channels\":[1,\"2\"]}",
         "bad request: invalid type: string \"2\", expected u32 at line 2 column 17"},
        {R"({"measure":"x","options":{"a":1,"a":2}})",
         "bad request: duplicate key `a` at line 1 column 33"},
        {R"({"measure":"x"} x)", "bad request: trailing characters at line 1 column 17"},
        {R"({"measure":"x"}{})", "bad request: trailing characters at line 1 column 16"},
        {R"("stats")",
         "bad request: invalid type: string \"stats\", expected struct BatchToolArgs at line 1 "
         "column 7"},
        {"null", "bad request: invalid type: null, expected struct BatchToolArgs at line 1 "
                 "column 4"},
        {R"(["stats"])", "bad request: invalid length 1, expected struct BatchToolArgs with 40 "
                         "elements at line 1 column 9"},
        {R"({"measure":"x",})", "bad request: key must be a string at line 1 column 16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fault_of(read_batch_tool_args(c.text)), c.fault) << c.text;
}

TEST(BatchToolArgsReader, HostileNestingStopsAtTheDepthCap) {
    for (const char* field : {"unknown", "options"}) {
        std::string text = std::string(R"({"measure":"x",")") + field + R"(":)";
        const std::string open = std::string(field) == "options" ? "{\"a\":" : "[";
        for (int i = 0; i < 100000; ++i)
            text += open;
        const std::string fault = fault_of(read_batch_tool_args(text));
        EXPECT_EQ(fault.rfind("bad request: recursion limit exceeded at line 1 column ", 0), 0u)
            << fault;
    }
}

TEST(BatchToolArgsReader, ArrayFormByDeclarationOrder) {
    const std::string all_defaults =
        R"(["stats",[],false,null,null,[],[],null,[],[],[],[],[],null,false,null,null,null,)"
        R"(false,null,0,null,0,[],[],null,null,null,null,[],null,[],null,null,null,null,null,)"
        R"([],[],{}])";
    auto r = read_batch_tool_args(all_defaults);
    ASSERT_TRUE(r) << fault_of(r);
    EXPECT_EQ(r->measure, "stats");

    // The fields past the last optional one (`sample`) take their defaults when not reached.
    auto shorter =
        read_batch_tool_args(R"(["gate",["a.fcs"],true,null,null,[],[],null,[],[],[],)"
                             R"([],[],null,false,null,null,null,false,null,0,1,2,[],[],)"
                             R"(null,null,null,null,[4],null,[],null,null,null,null,"s"])");
    ASSERT_TRUE(shorter) << fault_of(shorter);
    EXPECT_EQ(shorter->image, 1u);
    EXPECT_EQ(shorter->level, 2u);
    EXPECT_EQ(shorter->channels, std::vector<std::uint32_t>{4});
    EXPECT_EQ(shorter->sample, "s");
    EXPECT_TRUE(shorter->populations.empty());

    std::string too_long = all_defaults;
    too_long.insert(too_long.size() - 1, ",1");
    EXPECT_EQ(fault_of(read_batch_tool_args(too_long)),
              "bad request: trailing characters at line 1 column " +
                  std::to_string(too_long.size() - 1));
}

TEST(SummarizeToolArgsReader, RequiredFieldsInOrder) {
    EXPECT_EQ(fault_of(read_summarize_tool_args("{}")),
              "bad request: missing field `table` at line 1 column 2");
    EXPECT_EQ(fault_of(read_summarize_tool_args(R"({"by":["g"]})")),
              "bad request: missing field `table` at line 1 column 12");
    EXPECT_EQ(fault_of(read_summarize_tool_args(R"({"table":"t.csv"})")),
              "bad request: missing field `by` at line 1 column 17");
    auto r = read_summarize_tool_args(R"({"table":"t.csv","by":[],"test":null,"exact_by":true})");
    ASSERT_TRUE(r) << fault_of(r);
    EXPECT_EQ(r->table, "t.csv");
    EXPECT_TRUE(r->by.empty());
    EXPECT_TRUE(r->exact_by);

    EXPECT_EQ(fault_of(read_summarize_tool_args(R"(["t.csv",["g"],[],null,null,null])")),
              "bad request: invalid length 6, expected struct SummarizeToolArgs with 10 elements "
              "at line 1 column 33");
    auto a = read_summarize_tool_args(R"(["t.csv",["g"],[],null,"welch",null,[],false,"o.csv"])");
    ASSERT_TRUE(a) << fault_of(a);
    EXPECT_EQ(a->test, "welch");
    EXPECT_EQ(a->output, "o.csv");
    EXPECT_FALSE(a->overwrite);
}

TEST(LinkToolArgsReader, DefaultsArrayFormAndConfidence) {
    auto empty = read_link_tool_args("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->no_recursive);
    EXPECT_EQ(min_confidence_of(*empty), LinkConfidence::Medium);

    auto high = read_link_tool_args(R"({"min_confidence":"HIGH","recursive":false})");
    ASSERT_TRUE(high);
    EXPECT_EQ(min_confidence_of(*high), LinkConfidence::High);

    auto spaced = read_link_tool_args(R"({"min_confidence":" high"})");
    ASSERT_TRUE(spaced);
    const auto refused = min_confidence_of(*spaced);
    ASSERT_FALSE(refused);
    EXPECT_EQ(core::error::display_error(refused.error()),
              "usage error: min_confidence ` high`: low, medium or high");

    EXPECT_EQ(fault_of(read_link_tool_args(R"([["a"],true])")),
              "bad request: invalid length 2, expected struct LinkToolArgs with 6 elements at "
              "line 1 column 12");
    auto a = read_link_tool_args(R"([["a"],true,"Low",[],"idx",null])");
    ASSERT_TRUE(a) << fault_of(a);
    EXPECT_TRUE(a->no_recursive);
    EXPECT_EQ(min_confidence_of(*a), LinkConfidence::Low);
    EXPECT_EQ(a->from_index, "idx");
    EXPECT_EQ(fault_of(read_link_tool_args(R"([[],false,null,[],null,null,1])")),
              "bad request: trailing characters at line 1 column 29");
}

TEST(ToolArgsSchema, PropertiesInDeclarationOrderWithDocumentation) {
    for (const std::string& schema :
         {batch_tool_args_schema(), summarize_tool_args_schema(), link_tool_args_schema()})
        EXPECT_TRUE(testing::python_json_accepts(schema));

    auto batch = core::json::parse(batch_tool_args_schema());
    ASSERT_TRUE(batch);
    const auto& root = *batch->as_object();
    EXPECT_EQ(*root.find("$schema")->as_string(), "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(*root.find("title")->as_string(), "tarnwhistle_batch::api::BatchToolArgs");
    EXPECT_EQ(core::json::to_text(*root.find("required")), R"(["measure"])");
    const auto& properties = *root.find("properties")->as_object();
    ASSERT_EQ(properties.size(), 40u);
    EXPECT_EQ(properties[0].key, "measure");
    EXPECT_EQ(properties[22].key, "level");
    EXPECT_EQ(properties[39].key, "options");
    EXPECT_EQ(core::json::to_text(properties[22].value),
              R"({"description":"Pyramid level.","type":"integer","format":"uint32",)"
              R"("minimum":0,"maximum":4294967295,"default":0})");
    EXPECT_EQ(core::json::to_text(properties[21].value),
              R"({"description":"Image index.","type":["integer","null"],"format":"uint32",)"
              R"("minimum":0,"maximum":4294967295,"default":null})");
    EXPECT_EQ(core::json::to_text(*properties[0].value.as_object()->find("type")), R"("string")");
    EXPECT_FALSE(properties[0].value.as_object()->contains("default"));

    auto summary = core::json::parse(summarize_tool_args_schema());
    ASSERT_TRUE(summary);
    EXPECT_EQ(core::json::to_text(*summary->as_object()->find("required")), R"(["table","by"])");
    EXPECT_EQ(core::json::to_text(
                  summary->as_object()->find("properties")->as_object()->operator[](1).value),
              R"({"description":"The columns whose values form the groups.","type":"array",)"
              R"("items":{"type":"string"}})");
}

} // namespace
} // namespace tarnwhistle::native::json

// The assay request's JSON Schema: its shape, a check by an independent JSON Schema validator,
// and the option names drawn from it.

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "lib/json/requests/assay_request_reader.hpp"
#include "lib/json/requests/assay_request_schema.hpp"
#include "lib/json/requests/option_names.hpp"

namespace tarnwhistle::native::json {
namespace {

namespace cj = core::json;

std::string text_of(const cj::Value& v) {
    std::string out;
    cj::Writer w(out);
    w.value(v);
    return out;
}

std::vector<std::string> keys(const cj::Value& v) {
    std::vector<std::string> out;
    for (const cj::Member& m : *v.as_object())
        out.push_back(m.key);
    return out;
}

TEST(AssayRequestSchema, Shape) {
    const cj::Value schema = assay_request_schema();
    EXPECT_EQ(keys(schema), (std::vector<std::string>{"type", "additionalProperties", "properties",
                                                      "description", "title", "$schema", "$defs"}));
    const cj::Object& root = *schema.as_object();
    EXPECT_EQ(text_of(*root.find("title")), "\"AssayRequest\"");
    EXPECT_EQ(text_of(*root.find("$schema")), "\"https://json-schema.org/draft/2020-12/schema\"");
    const std::vector<std::string> members = keys(*root.find("properties"));
    ASSERT_EQ(members.size(), 28u);
    EXPECT_EQ(members.front(), "analysis");
    EXPECT_EQ(members.back(), "wells");
    EXPECT_EQ(keys(*root.find("$defs")),
              (std::vector<std::string>{"Analysis", "Reduce", "BlankMode", "OutlierRule", "Model",
                                        "Weighting", "FitOn", "Normalize"}));
    const cj::Object& p = *root.find("properties")->as_object();
    const struct {
        const char* member;
        const char* json;
    } cases[] = {
        {"analysis",
         R"j({"$ref":"#/$defs/Analysis","description":"The analysis.","default":"wells"})j"},
        {"reduce",
         R"j({"anyOf":[{"$ref":"#/$defs/Reduce"},{"type":"null"}],"description":"Kinetic reads in endpoint analyses: how a well's time course becomes one value.","default":null})j"},
        {"table",
         R"j({"type":"integer","format":"uint32","minimum":0,"description":"Table (plate) index of the export (see `info` → `tables[]`). Default 0.","default":0})j"},
        {"window",
         R"j({"type":["integer","null"],"format":"uint","minimum":0,"description":"Kinetics and growth: points per sliding window. Default 5 (kinetics: max slope; growth:\nthe log-scale window).","default":null})j"},
        {"roles", nullptr},
        {"confidence",
         R"j({"type":"number","format":"double","description":"Confidence level of intervals. Default 0.95.","default":0.95})j"},
        {"embedded_layout", nullptr},
    };
    for (const auto& c : cases) {
        const cj::Value* v = p.find(c.member);
        ASSERT_NE(v, nullptr) << c.member;
        if (c.json) {
            EXPECT_EQ(text_of(*v), c.json) << c.member;
        }
    }
    EXPECT_EQ(text_of(*p.find("roles")->as_object()->find("default")), "{}");
    EXPECT_EQ(text_of(*p.find("embedded_layout")->as_object()->find("default")), "true");
    const cj::Object& weighting = *root.find("$defs")->as_object()->find("Weighting")->as_object();
    std::string consts;
    for (const cj::Value& v : *weighting.find("oneOf")->as_array())
        consts += text_of(*v.as_object()->find("const")) + " ";
    EXPECT_EQ(consts, "\"none\" \"1/y\" \"1/y2\" \"1/x\" \"1/x2\" ");
}

// The schema is a valid 2020-12 schema and the defaults of every member form a valid request, as
// an independent validator (python3-jsonschema) sees them.
TEST(AssayRequestSchema, ValidatesAsJsonSchema202012) {
    const char* python = "/usr/bin/python3";
    const bool have_validator =
        access(python, X_OK) == 0 &&
        std::system("/usr/bin/python3 -c 'import jsonschema' >/dev/null 2>&1") == 0;
    TW_REQUIRE_ORACLE(have_validator, "python3-jsonschema");
    core::testing::TempDir dir;
    const std::string path = dir / "schema.json";
    std::ofstream(path) << text_of(assay_request_schema());
    const std::string script =
        "import json, sys\n"
        "from jsonschema import Draft202012Validator as V\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "V.check_schema(schema)\n"
        "defaults = {k: p['default'] for k, p in schema['properties'].items()}\n"
        "V(schema).validate(defaults)\n"
        "V(schema).validate({})\n"
        "V(schema).validate({'analysis': 'dose-response', 'model': '5pl', 'window': 3})\n"
        "bad = [{'analysis': 'Curve'}, {'colour': 1}, {'table': -1}, {'roles': {'a': 1}}]\n"
        "assert all(not V(schema).is_valid(b) for b in bad)\n";
    const std::string script_path = dir / "check.py";
    std::ofstream(script_path) << script;
    const std::string command = std::string(python) + " " + script_path + " " + path;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(AssayRequestSchema, OptionNamesComeFromTheSchema) {
    const OptionNames names = option_names(assay_request_schema());
    ASSERT_EQ(names.size(), 28u);
    EXPECT_EQ(*names.begin(), "analysis");
    EXPECT_EQ(*names.rbegin(), "window");

    // Names are found through $ref and the combinators, to eight levels below the root.
    auto nested = cj::parse(R"j({"properties":{"a":{}},"$ref":"#/$defs/B",
        "$defs":{"B":{"properties":{"b":{}},"anyOf":[{"properties":{"c":{}}}]}},
        "allOf":[{"allOf":[{"allOf":[{"allOf":[{"allOf":[{"allOf":[{"allOf":[{"allOf":[
          {"properties":{"deep8":{}},"allOf":[{"properties":{"deep9":{}}}]}]}]}]}]}]}]}]}]})j");
    ASSERT_TRUE(nested);
    const OptionNames found = option_names(*nested);
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()),
              (std::vector<std::string>{"a", "b", "c", "deep8"}));

    cj::Object options;
    options.push_back("b", 1);
    options.push_back("Z", 2);
    options.push_back("a", 3);
    auto check = check_option_names("k", options, found);
    ASSERT_FALSE(check);
    EXPECT_EQ(core::error::display_error(check.error()),
              "usage error: `k` has no option `Z`; it takes: a, b, c, deep8");
    EXPECT_TRUE(check_option_names("k", cj::Object(), OptionNames{}));
}

TEST(AssayRequestReader, Defaults) {
    auto r = read_assay_request(cj::Object());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->analysis, assay::request::Analysis::Wells);
    EXPECT_EQ(r->table, 0u);
    EXPECT_TRUE(r->embedded_layout);
    EXPECT_EQ(r->confidence, 0.95);
    EXPECT_FALSE(r->model);
    EXPECT_TRUE(r->roles.empty());
    auto parsed = cj::parse(R"j({"roles":{"STAU":"positive","DMSO":"negative"},"confidence":1,
                                 "read":"","table":4294967295,"window":0})j");
    ASSERT_TRUE(parsed);
    auto full = read_assay_request(*parsed->as_object());
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->roles.begin()->first, "DMSO");
    EXPECT_EQ(full->confidence, 1.0);
    EXPECT_EQ(full->read, "");
    EXPECT_EQ(full->table, 4294967295u);
    EXPECT_EQ(full->window, 0u);
}

} // namespace
} // namespace tarnwhistle::native::json

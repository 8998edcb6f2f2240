// The `gate` analysis kind: its options and the JSON of its answer.

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/json/parse.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "lib/analyze.hpp"
#include "lib/analyze_gate.hpp"
#include "lib/json/analysis_output.hpp"

namespace tarnwhistle::native::analyze {
namespace {

core::json::Value options(std::string_view text) {
    auto v = core::json::parse(text);
    EXPECT_TRUE(v);
    return std::move(*v);
}

TEST(GateOptions, NamesAndValuesAreChecked) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"workspaces": "w.wsp"})", "usage error: `gate` has no option `workspaces`; it takes: "
                                       "gatingml, medians, populations, "
                                       "sample, table, workspace"},
        {R"({"table": -1})",
         "usage error: `gate` options: invalid value: integer `-1`, expected u32"},
        {R"({"table": null})", "usage error: `gate` options: invalid type: null, expected u32"},
        {R"({"populations": "CD3"})",
         "usage error: `gate` options: invalid type: string \"CD3\", expected a sequence"},
    };
    for (const auto& [text, message] : cases) {
        const auto read = read_gate_options("f.fcs", options(text));
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(core::error::display_error(read.error()), message);
    }
    const auto both =
        read_gate_options("f.fcs", options(R"({"gatingml": "g.xml", "workspace": "w.wsp"})"));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->gating_file, "w.wsp");
    EXPECT_EQ(both->fcs_file, "f.fcs");
    EXPECT_EQ(both->table, 0u);
    const auto alone = read_gate_options("g.xml", options("{}"));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->gating_file, "g.xml");
    EXPECT_FALSE(alone->fcs_file);
}

TEST(GateOptions, AGatingFileAloneIsDescribed) {
    core::testing::TempDir dir;
    const auto path = dir.write("g.xml", R"(<?xml version="1.0"?>
<gating:Gating-ML xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
 xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes">
 <gating:PolygonGate gating:id="P"><gating:dimension><data-type:fcs-dimension data-type:name="X"/></gating:dimension>
 <gating:dimension gating:compensation-ref="FCS"><data-type:fcs-dimension data-type:name="Y"/></gating:dimension>
 <gating:vertex><gating:coordinate data-type:value="0"/><gating:coordinate data-type:value="0"/></gating:vertex>
 <gating:vertex><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="0"/></gating:vertex>
 <gating:vertex><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="inf"/></gating:vertex></gating:PolygonGate>
 <gating:RectangleGate gating:id="R" gating:parent_id="P"><gating:dimension gating:max="5"><data-type:fcs-dimension data-type:name="X"/></gating:dimension></gating:RectangleGate>
</gating:Gating-ML>
)");
    const auto registry = core::FormatRegistry::create();
    auto result = analyze_file(registry, path, AnalysisKind::Gate, options("{}"));
    ASSERT_TRUE(result) << core::error::display_error(result.error());
    std::string text;
    json::write_analysis(result->output, text);
    EXPECT_EQ(
        text,
        "{\"gating_file\":\"" + path +
            "\",\"gating_format\":\"gating-ml\",\"compensation\":[],\"transforms\":[],"
            "\"populations\":[{\"path\":\"/P\",\"name\":\"P\",\"gate_type\":\"polygon\","
            "\"dimensions\":[{\"parameter\":\"X\",\"compensation\":\"uncompensated\"},"
            "{\"parameter\":\"Y\",\"compensation\":\"FCS\"}],\"gate\":{\"vertices\":[[0.0,0.0],"
            "[1.0,0.0],[1.0,null]]},\"complement\":false,\"coordinates\":\"transformed\"},"
            "{\"path\":\"/P/R\",\"name\":\"R\",\"parent\":\"/P\",\"gate_type\":\"rectangle\","
            "\"dimensions\":[{\"parameter\":\"X\",\"compensation\":\"uncompensated\",\"max\":5.0}],"
            "\"gate\":{},\"complement\":false,\"coordinates\":\"transformed\"}],"
            "\"tree\":[{\"name\":\"P\",\"path\":\"/P\",\"gate_type\":\"polygon\",\"children\":"
            "[{\"name\":\"R\",\"path\":\"/P/R\",\"gate_type\":\"rectangle\"}]}]}");
}

} // namespace
} // namespace tarnwhistle::native::analyze

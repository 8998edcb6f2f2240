// The gate report end to end: FCS files written here, gated by Gating-ML documents and a FlowJo
// workspace, counted over several chunks, with medians, percentages and notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/error.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "fcs/gating_counts.hpp"
#include "fcs/gating_report.hpp"
#include "fcs/gating_test_support.hpp"

namespace tarnwhistle::fcs::analysis {
namespace {

using gating::testing::fcs_file;

constexpr std::size_t kEvents = 150'000; // three chunks: 65,536 + 65,536 + 18,928

struct Event {
    float fsc, fl1, fl2;
};

Event event(std::size_t i) {
    return {static_cast<float>(i % 1000), static_cast<float>((i * 7) % 500),
            static_cast<float>((i * 13) % 300)};
}

// The first output of [[1, 0.1], [0.05, 1]] inverted, as a reader of the matrix would compute it.
double compensated_fl1(const Event& e) {
    return (e.fl1 - 0.05 * e.fl2) / 0.995;
}

std::string events_file(const core::testing::TempDir& dir, const std::string& name, bool spill) {
    std::vector<std::vector<float>> rows;
    for (std::size_t i = 0; i < kEvents; ++i) {
        const auto e = event(i);
        rows.push_back({e.fsc, e.fl1, e.fl2});
    }
    const std::string keywords =
        std::string("$FIL/sample1.fcs/") + (spill ? "$SPILLOVER/2,FL1-A,FL2-A,1,0.1,0.05,1/" : "");
    return dir.write(name, fcs_file({{"FSC-A"}, {"FL1-A"}, {"FL2-A", "CD4"}}, rows, keywords));
}

const std::string kGatingMl = R"(<?xml version="1.0"?>
<gating:Gating-ML xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
 xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes">
 <gating:RectangleGate gating:id="Cells">
  <gating:dimension gating:min="100" gating:max="900"><data-type:fcs-dimension data-type:name="FSC-A"/></gating:dimension>
 </gating:RectangleGate>
 <gating:RectangleGate gating:id="FL1pos" gating:parent_id="Cells">
  <gating:dimension gating:compensation-ref="FCS" gating:min="100.3"><data-type:fcs-dimension data-type:name="FL1-A"/></gating:dimension>
 </gating:RectangleGate>
</gating:Gating-ML>
)";

const std::string kWorkspace = R"(<?xml version="1.0" encoding="UTF-8"?>
<Workspace version="20.0" flowJoVersion="10.8.1" modDate="Mon Jan 01 2024">
 <Groups><GroupNode name="All Samples"><Group><SampleRefs><SampleRef sampleID="1"/><SampleRef sampleID="9"/></SampleRefs></Group></GroupNode></Groups>
 <SampleList>
  <Sample>
   <DataSet uri="file:/data/other%20name.fcs" sampleID="1"/>
   <Keywords><Keyword name="$FIL" value="sample1.fcs"/><Keyword name="$TOT" value="150000"/></Keywords>
   <spilloverMatrix name="Acquisition-defined" prefix="Comp-">
    <spillover parameter="FL1-A"><coefficient parameter="FL1-A" value="1"/><coefficient parameter="FL2-A" value="0.1"/></spillover>
    <spillover parameter="FL2-A"><coefficient parameter="FL1-A" value="0.05"/><coefficient parameter="FL2-A" value="1"/></spillover>
   </spilloverMatrix>
   <Transformations><linear minRange="0" maxRange="262144"><parameter name="FSC-A"/></linear>
    <weird><parameter name="FL2-A"/></weird></Transformations>
   <SampleNode name="A1" sampleID="1" count="150000">
    <Subpopulations>
     <Population name="Cells" count="119999">
      <Gate><RectangleGate id="g1"><dimension min="100" max="900"><fcs-dimension name="FSC-A"/></dimension></RectangleGate></Gate>
      <Subpopulations>
       <Population name="FL1+">
        <Gate><RectangleGate><dimension min="100.3"><fcs-dimension name="Comp-FL1-A"/></dimension></RectangleGate></Gate>
       </Population>
       <Population name="Quad"><Gate><QuadrantGate/></Gate></Population>
      </Subpopulations>
     </Population>
     <AndNode name="Both"><Dependents><Dependent name="/Cells/FL1+"/><Dependent name="Cells"/></Dependents></AndNode>
     <OrNode name="Dangling"><Dependents><Dependent name="Nowhere"/></Dependents></OrNode>
    </Subpopulations>
   </SampleNode>
  </Sample>
 </SampleList>
</Workspace>
)";

struct Expected {
    std::uint64_t cells = 0, fl1 = 0;
    std::vector<double> cell_fsc, fl1_comp;
};

Expected brute_force() {
    Expected out;
    for (std::size_t i = 0; i < kEvents; ++i) {
        const auto e = event(i);
        if (!(e.fsc >= 100 && e.fsc < 900)) continue;
        ++out.cells;
        out.cell_fsc.push_back(e.fsc);
        if (compensated_fl1(e) >= 100.3) {
            ++out.fl1;
            out.fl1_comp.push_back(compensated_fl1(e));
        }
    }
    return out;
}

double sorted_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : v[m] * 0.5 + v[m - 1] * 0.5;
}

const PopulationStats* find(const GateReport& r, const std::string& path) {
    for (const auto& p : r.populations)
        if (p.path == path) return &p;
    return nullptr;
}

TEST(GateReport, GatingMlCountsPercentagesAndMediansOverSeveralChunks) {
    core::testing::TempDir dir;
    const auto fcs = events_file(dir, "events.fcs", true);
    GateRequest request{dir.write("gates.xml", kGatingMl), fcs};
    request.medians = {"FSC-A, Comp-FL1-A,"};
    auto report = gate_report(request);
    ASSERT_TRUE(report) << core::error::display_error(report.error());
    const auto expected = brute_force();
    const auto* cells = find(*report, "/Cells");
    const auto* fl1 = find(*report, "/Cells/FL1pos");
    ASSERT_TRUE(cells && fl1);
    EXPECT_EQ(cells->count, expected.cells);
    EXPECT_EQ(fl1->count, expected.fl1);
    EXPECT_EQ(cells->percent_of_total, static_cast<double>(expected.cells) * 100 / kEvents);
    EXPECT_EQ(cells->percent_of_parent, cells->percent_of_total);
    EXPECT_EQ(fl1->percent_of_parent,
              static_cast<double>(expected.fl1) * 100 / static_cast<double>(expected.cells));
    EXPECT_EQ(cells->medians.at("FSC-A"), sorted_median(expected.cell_fsc));
    EXPECT_NEAR(fl1->medians.at("Comp-FL1-A"), sorted_median(expected.fl1_comp), 1e-9);
    ASSERT_EQ(report->compensation.size(), 1u);
    EXPECT_EQ(report->compensation[0].source, "fcs");
    EXPECT_TRUE(report->compensation[0].used);
    EXPECT_EQ(report->notes, std::vector<std::string>{
                                 "medians are of scale values; `Comp-` parameters are compensated "
                                 "with the matrix marked used"});
    ASSERT_EQ(report->tree.size(), 1u);
    EXPECT_EQ(report->tree[0].children.at(0).path, "/Cells/FL1pos");
}

TEST(GateReport, FileCompensationAskedOfAFileWithoutOneIsSaid) {
    core::testing::TempDir dir;
    GateRequest request{dir.write("gates.xml", kGatingMl), events_file(dir, "plain.fcs", false)};
    auto report = gate_report(request);
    ASSERT_TRUE(report) << core::error::display_error(report.error());
    ASSERT_EQ(report->notes.size(), 1u);
    EXPECT_EQ(report->notes[0],
              "the FCS file has no spillover matrix, so gates that ask for its compensation were "
              "applied to uncompensated values: /Cells/FL1pos");
}

TEST(GateReport, WorkspaceSampleGatesStoredCountsAndSkippedPopulations) {
    core::testing::TempDir dir;
    const auto fcs = events_file(dir, "sample1.fcs", false);
    GateRequest request{dir.write("w.wsp", kWorkspace), fcs};
    auto report = gate_report(request);
    ASSERT_TRUE(report) << core::error::display_error(report.error());
    const auto expected = brute_force();
    ASSERT_TRUE(report->sample);
    EXPECT_EQ(report->sample->name, "A1");
    EXPECT_EQ(report->sample->keywords.at("$TOT"), "150000");
    ASSERT_TRUE(report->workspace);
    EXPECT_EQ(report->workspace->groups.at(0).samples, (std::vector<std::string>{"A1", "9"}));
    EXPECT_EQ(find(*report, "/Cells")->count, expected.cells);
    EXPECT_EQ(find(*report, "/Cells/FL1+")->count, expected.fl1);
    EXPECT_EQ(find(*report, "/Both")->count, expected.fl1);
    EXPECT_EQ(find(*report, "/Dangling")->count, 0u);
    EXPECT_EQ(find(*report, "/Cells")->dimensions.at(0).transform, "FSC-A");
    EXPECT_EQ(find(*report, "/Cells/FL1+")->dimensions.at(0).compensation, "Acquisition-defined");
    const std::vector<std::string> notes = {
        "population skipped: /Cells/Quad: gate element <QuadrantGate> is not supported in "
        "workspaces yet",
        "population skipped: /Dangling: Boolean gate refers to Nowhere, which is not in the tree",
        fmt::format("1 population(s) differ from the counts stored in the gating file (ours vs "
                    "stored): /Cells ({} vs 119999)",
                    expected.cells),
    };
    EXPECT_EQ(report->notes, notes);
    ASSERT_EQ(report->transforms.size(), 2u);
    EXPECT_EQ(report->transforms[1].kind, "FlowJo transform <weird>");
    EXPECT_FALSE(report->transforms[1].supported);
    EXPECT_TRUE(report->compensation.at(0).used);
}

TEST(GateReport, RequestsThatCannotBeAnsweredAreUsageErrors) {
    core::testing::TempDir dir;
    const auto gates = dir.write("gates.xml", kGatingMl);
    const auto fcs = events_file(dir, "e.fcs", true);
    struct Case {
        GateRequest request;
        std::string message;
    };
    GateRequest missing{gates, fcs, std::nullopt, {"Nope"}};
    GateRequest table{gates, fcs};
    table.table = 2;
    GateRequest medians{gates};
    medians.medians = {"FSC-A"};
    GateRequest unknown_median{gates, fcs};
    unknown_median.medians = {"FL9"};
    const std::vector<Case> cases = {
        {missing, "usage error: population 'Nope' is not in the gating file (by path or unique "
                  "name); populations: /Cells, /Cells/FL1pos"},
        {table, "usage error: table 2 out of range (the file has 1 data set(s))"},
        {medians, "usage error: --median needs an FCS file to compute population medians from"},
        {unknown_median, "usage error: --median FL9: not a parameter of this file (parameters: "
                         "FSC-A, FL1-A, FL2-A; prefix compensated ones with `Comp-`)"},
    };
    for (const auto& c : cases) {
        auto report = gate_report(c.request);
        ASSERT_FALSE(report) << c.message;
        EXPECT_EQ(core::error::display_error(report.error()), c.message);
    }
}

TEST(GateReport, MedianFollowsTheTotalOrderAndSkipsNaN) {
    const double nan = std::nan("");
    const std::vector<std::pair<std::vector<double>, std::optional<double>>> cases = {
        {{3, nan, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{nan}, std::nullopt},
        {{}, std::nullopt},  {{-0.0, 0.0}, 0.0},  {{1, INFINITY}, INFINITY},
    };
    for (auto [values, expected] : cases)
        EXPECT_EQ(median(values), expected);
}

} // namespace
} // namespace tarnwhistle::fcs::analysis

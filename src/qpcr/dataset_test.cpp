#include "qpcr/dataset.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <zlib.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/source/local_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/workbook/test_support.hpp"
#include "qpcr/formats.hpp"

namespace tarnwhistle::qpcr::dataset {
namespace {

using core::testing::TempDir;

// Two wells of one 96-well run: A1 holds FAM with 40 cycles, a melt curve and a stored Cq of
// 40 (the exporting software's "no Cq"), B2 holds FAM and HEX, and C3 is declared empty.
constexpr std::string_view kRdml = R"(<?xml version="1.0" encoding="UTF-8"?>
<rdml xmlns="http://www.rdml.org" version="1.1">
  <dye id="FAM"/><dye id="HEX"/>
  <sample id="S1"><type>unkn</type></sample>
  <sample id="STD"><type>std</type><quantity><value>1000</value><unit>cop</unit></quantity></sample>
  <target id="GAPDH"><dyeId id="FAM"/></target>
  <target id="ACTB"><dyeId id="HEX"/><amplificationEfficiency>1.9</amplificationEfficiency></target>
  <thermalCyclingConditions id="P1"><lidTemperature>105</lidTemperature>
    <step><temperature><temperature>95</temperature><duration>15</duration></temperature></step>
    <step><temperature><temperature>60</temperature><duration>60</duration>
      <measure>real time</measure></temperature></step>
    <step><loop><goto>1</goto><repeat>39</repeat></loop></step></thermalCyclingConditions>
  <experiment id="E"><run id="R1"><instrument>CFX96</instrument><runDate>2024-01-02T03:04:05</runDate>
    <thermalCyclingConditions id="P1"/>
    <pcrFormat><rows>8</rows><columns>12</columns><rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>
    <react id="1"><sample id="S1"/><data><tar id="GAPDH"/><cq>40</cq>{A1_ADP}
      <mdp><tmp>60</tmp><fluor>10</fluor></mdp><mdp><tmp>61</tmp><fluor>8</fluor></mdp>
      <mdp><tmp>62</tmp><fluor>5</fluor></mdp></data></react>
    <react id="14"><sample id="STD"/><data><tar id="GAPDH"/><cq>21.5</cq><excl>pipetting</excl>
      <adp><cyc>39</cyc><fluor>3</fluor></adp><adp><cyc>40</cyc><fluor>4</fluor></adp></data>
      <data><tar id="ACTB"/><cq>-1</cq></data></react>
    <react id="27"/>
  </run></experiment>
</rdml>)";

std::string fixture() {
    std::string adp;
    for (int c = 1; c <= 40; ++c)
        adp += fmt::format("<adp><cyc>{}</cyc><fluor>{}</fluor></adp>", c, c * 10);
    std::string text(kRdml);
    text.replace(text.find("{A1_ADP}"), 8, adp);
    return text;
}

std::unique_ptr<QpcrDataset> open_file(const std::string& path) {
    auto dataset = open_dataset({path, core::LocalFs::shared()}, "rdml");
    EXPECT_TRUE(dataset) << (dataset ? "" : core::error::display_error(dataset.error()));
    return dataset ? std::move(*dataset) : nullptr;
}

class QpcrDatasetTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string plain = dir.write("run.rdml", fixture());
    std::string zipped =
        dir.write("zipped.rdml", core::workbook::testing::stored_zip(
                                     {{"rdml_data.xml", fixture()}, {"other.txt", "x"}}, true));
};

TEST_F(QpcrDatasetTest, PlainAndZippedGiveTheSameTablesAndEntries) {
    for (const auto* path : {&plain, &zipped}) {
        const auto ds = open_file(*path);
        ASSERT_TRUE(ds);
        const auto info = ds->info();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format.id, "rdml");
        EXPECT_EQ(info->format_version, "1.1");
        ASSERT_EQ(info->tables.size(), 3u);
        EXPECT_EQ(info->tables[0].name, "results");
        EXPECT_EQ(info->tables[0].row_count, 4u); // A1, B2 ×2, C3 without data
        EXPECT_EQ(info->tables[0].columns.size(), 23u);
        EXPECT_EQ(info->tables[1].name, "amplification");
        EXPECT_EQ(info->tables[1].row_count, 42u);
        EXPECT_EQ(info->tables[2].name, "melt");
        EXPECT_EQ(info->tables[2].row_count, 3u);
        const auto entries = ds->entries();
        ASSERT_TRUE(entries);
        const bool zip = path == &zipped;
        ASSERT_EQ(entries->size(), zip ? 3u : 1u);
        EXPECT_EQ(entries->back().kind, "run");
        if (zip) {
            EXPECT_EQ((*entries)[0].name, "rdml_data.xml");
        }
        const auto report = ds->check();
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->ok);
        EXPECT_EQ(report->checks_performed.size(), zip ? 3u : 2u);
    }
}

TEST_F(QpcrDatasetTest, ResultsRowsCarryCodesAndTheCycleCountRule) {
    const auto ds = open_file(plain);
    const auto slice = ds->read_table(0, 0, core::kNoLimit);
    ASSERT_TRUE(slice);
    const auto& col = slice->columns;
    ASSERT_EQ(col.size(), 23u);
    ASSERT_EQ(col[0].size(), 4u);
    const auto info = ds->info();
    const auto categories = [&](std::size_t c) {
        return info->tables[0].columns[c].extra.at("categories");
    };
    EXPECT_EQ(*categories(0).as_array()->at(1).as_string(), "B2");
    // A1: the stored 40 at the last cycle is no Cq.
    EXPECT_TRUE(std::isnan(col[3][0]));
    EXPECT_EQ(col[22][0], 1.0);
    EXPECT_EQ(ds->document().runs[0].reactions[0].data[0].cq_stored, 40.0);
    EXPECT_EQ(col[3][1], 21.5);
    EXPECT_EQ(col[19][1], 1.0); // excluded
    EXPECT_EQ(col[8][1], 1000.0);
    EXPECT_EQ(col[22][1], 0.0);
    EXPECT_EQ(col[22][2], 1.0); // cq -1: undetermined
    EXPECT_EQ(col[22][3], 2.0); // no data entry
    EXPECT_TRUE(std::isnan(col[4][3]));
    EXPECT_EQ(col[1][3], 3.0);
    EXPECT_EQ(col[2][3], 3.0);
    const auto& extra = info->tables[0].extra;
    std::uint64_t n = 0;
    EXPECT_TRUE(extra.at("rows_with_cq").get_u64(n));
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(extra.at("undetermined").get_u64(n));
    EXPECT_EQ(n, 2u);
    const auto* program = extra.at("programs").as_array()->at(0).as_object();
    EXPECT_TRUE(program->find("cycles")->get_u64(n));
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(*program->find("acquisition_temperature_c")->as_float(), 60.0);
    ASSERT_EQ(ds->document().notes.size(), 1u);
    EXPECT_TRUE(ds->document().notes[0].starts_with("1 reactions store a cq at or beyond"));
    const auto out = ds->read_table(3, 0, 1);
    ASSERT_FALSE(out);
    EXPECT_EQ(core::error::display_error(out.error()),
              "usage error: table 3 out of range (file has 3 tables)");
}

TEST_F(QpcrDatasetTest, CurveWindowsCrossSegments) {
    const auto ds = open_file(plain);
    struct Case {
        std::uint64_t first, max;
        std::vector<double> cycles;
    };
    const Case cases[] = {
        {38, 3, {39, 40, 39}},
        {41, core::kNoLimit, {40}},
        {42, 5, {}},
        {5, UINT64_MAX - 2, std::vector<double>{}},
    };
    for (const auto& c : cases) {
        const auto slice = ds->read_table(1, c.first, c.max);
        ASSERT_TRUE(slice);
        ASSERT_EQ(slice->columns.size(), 9u);
        if (c.first == 5) {
            EXPECT_EQ(slice->columns[5].size(), 37u);
            continue;
        }
        EXPECT_EQ(slice->columns[5], c.cycles);
    }
    const auto melt = ds->read_table(2, 0, core::kNoLimit);
    ASSERT_TRUE(melt);
    EXPECT_EQ(melt->columns[5], (std::vector<double>{60, 61, 62}));
}

TEST_F(QpcrDatasetTest, TracesAndTheComputedMeltDerivative) {
    const auto ds = open_file(plain);
    const auto info = ds->info();
    std::vector<std::string> names;
    for (const auto& t : info->traces)
        names.push_back(*t.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"amplification FAM", "melt FAM", "melt FAM -dF/dT"}));
    EXPECT_EQ(info->traces[0].channels.at(1).name, "B2 GAPDH");
    EXPECT_EQ(*info->traces[2].extra.at("derivative").as_string(), "computed");
    const auto derivative = ds->read_trace(2, 0, 0, core::kNoLimit);
    ASSERT_TRUE(derivative);
    EXPECT_EQ(derivative->channels.at(0), (std::vector<double>{2.0, 2.5, 3.0}));
    const auto window = ds->read_trace(0, 0, 10, 5);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->channels[0], (std::vector<double>{110, 120, 130, 140, 150}));
    EXPECT_TRUE(std::all_of(window->channels[1].begin(), window->channels[1].end(),
                            [](double v) { return std::isnan(v); }));
    const auto past = ds->read_trace(0, 0, 40, 5);
    ASSERT_TRUE(past);
    EXPECT_TRUE(past->channels[0].empty());
    const auto bad_trace = ds->read_trace(3, 1, 0, 1);
    EXPECT_EQ(core::error::display_error(bad_trace.error()),
              "usage error: trace 3 out of range (file has 3 traces)");
    const auto bad_sweep = ds->read_trace(0, 1, 0, 1);
    EXPECT_EQ(core::error::display_error(bad_sweep.error()),
              "usage error: sweep 1 out of range (qPCR traces have one sweep)");
    EXPECT_EQ(core::error::display_error(ds->read_plane_level(0, {}, 0).error()),
              "rdml: unsupported feature: images");
}

TEST(MeltDerivative, CentralInsideOneSidedAtTheEnds) {
    EXPECT_EQ(melt_derivative({60, 61, 62}, {10, 8, 5}), (std::vector<double>{2, 2.5, 3}));
    EXPECT_TRUE(std::isnan(melt_derivative({60}, {1}).at(0)));
    const auto flat = melt_derivative({60, 60, 61}, {3, 2, 1});
    EXPECT_TRUE(std::isnan(flat[0]));
    EXPECT_EQ(flat[1], 2.0);
    EXPECT_EQ(flat[2], 1.0);
}

TEST_F(QpcrDatasetTest, FactsProvenanceAndAssurance) {
    const auto ds = open_file(plain);
    const auto facts = ds->experiment_facts();
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->instrument->model, "CFX96");
    EXPECT_EQ(facts->acquisition->started_at, "2024-01-02T03:04:05");
    EXPECT_EQ(facts->provenance.at("instrument.model").source, core::EvidenceKind::Spec);
    std::uint64_t cycles = 0;
    EXPECT_TRUE(facts->method->parameters.at("cycles").value.get_u64(cycles));
    EXPECT_EQ(cycles, 40u);
    EXPECT_EQ(*facts->method->parameters.at("acquisition_temperature").ucum, "Cel");
    const auto provenance = ds->provenance();
    EXPECT_EQ(provenance.size(), 27u);
    EXPECT_FALSE(provenance.contains("tables[0].extra.instrument"));
    EXPECT_EQ(provenance.at("traces[].extra.derivative"), core::EvidenceKind::Inferred);
    EXPECT_EQ(provenance_of(Dialect::EdsJson).at("tables[0].columns[name=cq]"),
              core::EvidenceKind::PriorArt);
    EXPECT_EQ(provenance_of(Dialect::Rex).size(), 28u);
    EXPECT_TRUE(ds->assurance());
}

TEST_F(QpcrDatasetTest, HandlesOfOneFileShareTheParsedDocument) {
    const auto a = open_file(plain);
    const auto b = open_file(plain);
    EXPECT_EQ(&a->document(), &b->document());
    const auto other = open_file(zipped);
    EXPECT_NE(&a->document(), &other->document());
}

TEST(QpcrOpen, ArchivesWithoutRdmlAndOversizedFiles) {
    TempDir dir;
    const auto only_other = dir.write(
        "x.rdml",
        core::workbook::testing::stored_zip({{"a.xml", "<plate/>"}, {"b/rdml.xml", "<rdml/>"}}));
    auto refused = open_dataset({only_other, core::LocalFs::shared()}, "rdml");
    ASSERT_FALSE(refused);
    EXPECT_EQ(core::error::display_error(refused.error()),
              "rdml: corrupt file: the zip holds no RDML document (no rdml_data.xml, no .xml "
              "member with an <rdml> root)");
    const auto run_xml =
        dir.write("y.rdml", core::workbook::testing::stored_zip(
                                {{"notes.xml", "<x/>"}, {"Run.XML", "<rdml version='1.3'/>"}}));
    auto read = open_dataset({run_xml, core::LocalFs::shared()}, "rdml");
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)->document().format_version, "1.3");
    for (const auto& [size, mib] : {std::pair<std::uint64_t, int>{2'147'483'649, 2048},
                                    std::pair<std::uint64_t, int>{3'000'000'000, 2861}}) {
        const auto path = dir / fmt::format("big{}.rdml", size);
        const std::string head = "<rdml/>";
        dir.write(fmt::format("big{}.rdml", size), head);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        auto big = open_dataset({path, core::LocalFs::shared()}, "rdml");
        ASSERT_FALSE(big);
        EXPECT_EQ(core::error::display_error(big.error()),
                  fmt::format("rdml: unsupported feature: a {} MiB file", mib));
    }
}

} // namespace
} // namespace tarnwhistle::qpcr::dataset

#include "qpcr/rdml.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/error.hpp"

namespace tarnwhistle::qpcr::rdml {
namespace {

std::string detail_of(const core::Error& error) {
    const auto* corrupt = error.as<core::CorruptError>();
    return corrupt ? corrupt->detail : core::error::display_error(error);
}

QpcrDocument read_ok(std::string_view text) {
    auto document = read_rdml(text);
    EXPECT_TRUE(document) << (document ? "" : detail_of(document.error()));
    return document ? std::move(*document) : QpcrDocument{};
}

TEST(RdmlReader, EmptyRootGivesEmptyDocumentAndNullVendorTree) {
    const auto d = read_ok("<rdml/>");
    EXPECT_EQ(d.dialect, Dialect::Rdml);
    EXPECT_FALSE(d.format_version);
    EXPECT_TRUE(d.runs.empty());
    ASSERT_NE(d.vendor.as_object(), nullptr);
    EXPECT_TRUE(d.vendor.as_object()->find("rdml")->is_null());
}

TEST(RdmlReader, RefusesWrongRootsDoctypesAndBrokenXml) {
    struct Case {
        std::string_view text;
        std::string_view detail_start;
    };
    const Case cases[] = {
        {"<RDML/>", "the XML root element is <RDML>, not <rdml>"},
        {"<x:rdml2 xmlns:x='u'/>", "the XML root element is <rdml2>, not <rdml>"},
        {"<!DOCTYPE rdml [<!ENTITY a 'b'>]><rdml/>", "RDML document: XML does not parse: "},
        {"<rdml><sample></rdml>", "RDML document: XML does not parse: "},
    };
    for (const auto& c : cases) {
        const auto d = read_rdml(c.text);
        ASSERT_FALSE(d) << c.text;
        const auto* corrupt = d.error().as<core::CorruptError>();
        ASSERT_NE(corrupt, nullptr);
        EXPECT_EQ(corrupt->format, "rdml");
        EXPECT_FALSE(corrupt->offset);
        EXPECT_TRUE(corrupt->detail.starts_with(c.detail_start)) << corrupt->detail;
    }
    EXPECT_TRUE(read_rdml("<r:rdml xmlns:r='http://www.rdml.org' version='1.1'/>"));
}

TEST(RdmlReader, SamplesTargetsAndPrograms) {
    const auto d = read_ok(R"(<rdml version="1.2">
      <sample id="S1"><type>std</type><quantity><value>x</value><unit>copies</unit></quantity>
        <quantity><value>100</value><unit>ng</unit></quantity>
        <annotation><property>p</property><value>v</value></annotation>
        <annotation><property>lonely</property></annotation></sample>
      <sample id="S2"><type targetId="t1">ntc</type><quantity targetId="t1 "><value>5</value></quantity></sample>
      <sample id="S3"/>
      <target id="T"><amplificationEfficiency>95</amplificationEfficiency><dyeId id=" FAM "/>
        <type>ref</type><sequences><probe1><sequence>ACGT</sequence></probe1>
        <forwardPrimer><sequence>TTT</sequence></forwardPrimer></sequences></target>
      <target id="U"><amplificationEfficiency>10</amplificationEfficiency><type>toi</type></target>
      <thermalCyclingConditions id="P"><lidTemperature>105</lidTemperature>
        <step><nr>1</nr><temperature><temperature>95</temperature><duration>600</duration></temperature></step>
        <step><temperature><temperature>60</temperature><measure> real time </measure></temperature>
              <gradient><highTemperature>1</highTemperature></gradient></step>
        <step><loop><goto>2</goto><repeat>5000000000</repeat></loop></step>
        <step><loop><goto>2</goto><repeat>-3</repeat></loop></step>
        <step><gradient><highTemperature>70</highTemperature><lowTemperature>60</lowTemperature>
              <measure>meltcurve</measure></gradient></step>
        <step><lidOpen/></step><step><nothing/></step></thermalCyclingConditions>
    </rdml>)");
    EXPECT_EQ(d.format_version, "1.2");
    ASSERT_EQ(d.samples.size(), 3u);
    EXPECT_EQ(d.samples[0].kind, "standard");
    EXPECT_EQ(d.samples[0].quantity, 100.0);
    EXPECT_EQ(d.samples[0].quantity_unit, "ng");
    ASSERT_EQ(d.samples[0].annotations.size(), 1u);
    EXPECT_FALSE(d.samples[1].kind);               // only a targeted type
    ASSERT_EQ(d.samples[1].per_target.size(), 2u); // "t1 " does not match "t1"
    EXPECT_EQ(d.samples[1].per_target[0].kind, "ntc");
    EXPECT_EQ(d.samples[1].per_target[1].quantity, 5.0);
    EXPECT_EQ(d.samples[2].kind, "unknown");
    ASSERT_EQ(d.targets.size(), 2u);
    EXPECT_DOUBLE_EQ(*d.targets[0].efficiency, 1.95);
    EXPECT_EQ(d.targets[0].dye, "FAM");
    EXPECT_EQ(d.targets[0].kind, "reference");
    ASSERT_EQ(d.targets[0].sequences.size(), 2u);
    EXPECT_EQ(d.targets[0].sequences[0].first, "forwardPrimer");
    EXPECT_EQ(d.targets[1].efficiency, 10.0);
    EXPECT_EQ(d.targets[1].kind, "of interest");
    ASSERT_EQ(d.notes.size(), 1u);
    EXPECT_EQ(d.notes[0],
              "target T: amplificationEfficiency 95 read as a percentage (1.9500 fold)");
    ASSERT_EQ(d.programs.size(), 1u);
    const auto& stage = d.programs[0].stages.at(0);
    EXPECT_EQ(stage.name, "program");
    ASSERT_EQ(stage.steps.size(), 7u);
    EXPECT_EQ(stage.steps[0].hold_s, 600.0);
    EXPECT_EQ(stage.steps[1].kind, "temperature");
    EXPECT_EQ(stage.steps[1].measure, "real time");
    EXPECT_EQ(stage.steps[2].repeat, 4294967295u);
    EXPECT_EQ(stage.steps[3].repeat, 0u);
    EXPECT_EQ(stage.steps[4].kind, "gradient");
    EXPECT_EQ(stage.steps[4].measure, "melt");
    EXPECT_EQ(stage.steps[5].kind, "lid open");
    EXPECT_EQ(stage.steps[6].kind, "unknown");
}

TEST(RdmlReader, RunsReactionsAndCurves) {
    const auto d = read_ok(R"(<rdml>
      <sample id="S"><type>unkn</type><quantity><value>10</value></quantity>
        <type targetId="T1">std</type><quantity targetId="T1"><value>100</value></quantity></sample>
      <target id="T1"><dyeId id="FAM"/></target>
      <thermalCyclingConditions id="P"/>
      <experiment id="E"><run id="R"><pcrFormat>96-well</pcrFormat>
        <thermalCyclingConditions id="P"/>
        <dataCollectionSoftware><name>CFX</name><version>3.1</version></dataCollectionSoftware>
        <react id="1"><sample id="S"/><data><tar id="T1"/><cq>-1</cq><N0>-1</N0>
          <adp><cyc>1</cyc><fluor>5</fluor></adp><adp><cyc>2</cyc></adp>
          <mdp><tmp>60</tmp><fluor>9</fluor></mdp></data>
          <data><tar id="T2"/><cq>35.2</cq></data></react>
        <react id="96"><data><cq>NaN</cq></data></react>
        <react id=" +13 "/><react id="0"/><react id="ABC1"/><react id="12x"/><react/>
        <react id="1"><sample id="other"/><data><tar id="T1"/><cq>-0.5</cq></data></react>
        <react id="2"><partitions/></react>
      </run></experiment></rdml>)");
    ASSERT_EQ(d.runs.size(), 1u);
    const auto& run = d.runs[0];
    EXPECT_EQ(run.experiment, "E");
    EXPECT_EQ(run.software, "CFX 3.1");
    EXPECT_EQ(run.program, 0u);
    EXPECT_EQ(run.plate_rows, 8u);
    EXPECT_EQ(run.plate_columns, 12u);
    ASSERT_EQ(run.reactions.size(), 4u); // 1, 2, 13, 96 in plate order
    const auto& first = run.reactions[0];
    EXPECT_EQ(first.sample, "S");
    ASSERT_EQ(first.data.size(), 3u);
    EXPECT_FALSE(first.data[0].cq);
    EXPECT_TRUE(first.data[0].undetermined);
    EXPECT_FALSE(first.data[0].n0);
    EXPECT_EQ(first.data[0].dye, "FAM");
    EXPECT_EQ(first.data[0].task, "standard");
    EXPECT_EQ(first.data[0].quantity, 100.0);
    ASSERT_TRUE(first.data[0].amplification);
    EXPECT_EQ(first.data[0].amplification->cycles, std::vector<double>{1.0});
    ASSERT_TRUE(first.data[0].melt);
    EXPECT_EQ(first.data[1].cq, 35.2);
    EXPECT_FALSE(first.data[1].dye);
    EXPECT_EQ(first.data[1].task, "unknown");
    EXPECT_EQ(first.data[1].quantity, 10.0);
    EXPECT_EQ(first.data[2].cq, -0.5);
    EXPECT_FALSE(first.data[2].task); // its own react names a sample that does not exist
    EXPECT_EQ(run.reactions[2].row, 1u);
    EXPECT_EQ(run.reactions[2].column, 0u);
    EXPECT_EQ(run.reactions[2].well_index, 12u);
    EXPECT_EQ(run.reactions[3].well_index, 95u);
    EXPECT_FALSE(run.reactions[3].data[0].cq);
    EXPECT_FALSE(run.reactions[3].data[0].undetermined);
    ASSERT_EQ(d.notes.size(), 2u);
    EXPECT_EQ(d.notes[0],
              "run R: 4 reactions have ids that give no plate position and were skipped");
    EXPECT_EQ(d.notes[1], "1 reactions hold digital-PCR partition data, which is not read (the "
                          "counts are in the RDML file)");
    const auto* rdml = d.vendor.as_object()->find("rdml")->as_object();
    const auto* experiment = rdml->find("experiment")->as_object();
    const auto* react = experiment->find("run")->as_object()->find("react");
    ASSERT_NE(react->as_array(), nullptr);
    EXPECT_EQ(react->as_array()->size(), 9u);
    const auto* data = (*react->as_array())[0].as_object()->find("data")->as_array();
    ASSERT_NE(data, nullptr);
    std::uint64_t adp = 0;
    EXPECT_TRUE((*data)[0].as_object()->find("adp_count")->get_u64(adp));
    EXPECT_EQ(adp, 2u);
    EXPECT_EQ((*data)[0].as_object()->find("adp"), nullptr);
}

TEST(RdmlReader, PlateFormatsAndDerivedSizes) {
    const auto d = read_ok(R"(<rdml><experiment>
      <run id="a"><pcrFormat><rows>1</rows><columns>32</columns><rowLabel>123</rowLabel>
        <columnLabel>123</columnLabel></pcrFormat><react id="5"/></run>
      <run id="b"><react id="A1"/><react id="b3"/><react id="H12"/></run>
      <run id="c"><react id="1"/><react id="2"/></run>
      <run id="d"><pcrFormat>72-well rotor</pcrFormat><react id="a1x"/></run>
    </experiment></rdml>)");
    ASSERT_EQ(d.runs.size(), 4u);
    EXPECT_EQ(d.runs[0].reactions.at(0).column, 4u);
    EXPECT_EQ(d.runs[1].plate_rows, 8u);
    EXPECT_EQ(d.runs[1].plate_columns, 12u);
    EXPECT_EQ(d.runs[2].reactions.at(1).row, 1u); // no columns known while the ids are read
    EXPECT_EQ(d.runs[2].plate_columns, 1u);
    EXPECT_EQ(d.runs[3].plate_rows, 72u);
    EXPECT_EQ(d.runs[3].row_label, "123");
    EXPECT_EQ(d.runs[3].reactions.at(0).row, 0u);
}

TEST(RdmlReader, GuidSampleIdsTakeUniqueDescriptions) {
    const std::string g1 = "0123abcd-0000-1111-2222-333344445555";
    const std::string g2 = "0123ABCD-0000-1111-2222-333344445556";
    const auto doc = [&](std::string_view a, std::string_view b) {
        return fmt::format(R"(<rdml><sample id="{}"><description> {} </description></sample>
          <sample id="{}"><description>{}</description></sample><sample id="plain"/>
          <experiment><run id="r"><react id="1"><sample id="{}"/></react></run></experiment></rdml>)",
                           g1, a, g2, b, g1);
    };
    const auto renamed = read_ok(doc("A", "B"));
    EXPECT_EQ(renamed.samples[0].id, "A");
    EXPECT_EQ(renamed.samples[0].former_id, g1);
    EXPECT_EQ(renamed.runs[0].reactions[0].sample, "A");
    EXPECT_TRUE(renamed.notes.empty());
    for (const auto& [a, b] : {std::pair{"A", "A"}, std::pair{"A", "plain"}}) {
        const auto kept = read_ok(doc(a, b));
        EXPECT_EQ(kept.samples[0].id, g1);
        ASSERT_EQ(kept.notes.size(), 1u);
        EXPECT_EQ(kept.notes[0],
                  "sample ids are GUIDs whose descriptions are not unique: samples keep their ids");
    }
}

} // namespace
} // namespace tarnwhistle::qpcr::rdml

#include "core/experiment/setters.hpp"

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "core/experiment/terms.hpp"
#include "core/experiment/test_support.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using testing::parameters_text;
using testing::provenance_text;

TEST(TermTable, HoldsEachAccessionOnceAndFindsByExactAccession) {
    const auto table = term_table();
    ASSERT_EQ(table.size(), 115u);
    std::set<std::string_view> ids;
    for (const TermRow& row : table)
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    EXPECT_EQ(table.front().id, "MS:1000129");
    EXPECT_EQ(table.back().label, "fluorescence detection assay");

    const auto em = ms_term("FBbi:00000256");
    ASSERT_TRUE(em);
    EXPECT_EQ(em->id, "FBbi:00000256");
    EXPECT_EQ(em->label, "electron microscopy");
    EXPECT_FALSE(ms_term("ms:1000129"));
    EXPECT_FALSE(ms_term(" MS:1000129"));
    EXPECT_FALSE(ms_term(""));
}

TEST(Setters, TextsKeepTheFirstValueAndItsOrigin) {
    Experiment e;
    set_text(e, "instrument.vendor", "   ", "blank");
    set_text(e, "sample.sequence_position", "A1", "tray");
    set_text(e, "acquisition.saved_at", "2024-01-01T00:00:00", "header");
    set_text(e, "method.technique", "x", "header");
    EXPECT_FALSE(e.instrument || e.sample || e.acquisition || e.method);
    EXPECT_TRUE(e.provenance.empty());

    set_text(e, "instrument.vendor", "Bruker", "the file format");
    set_text(e, "instrument.vendor", "Other", "elsewhere");
    EXPECT_EQ(e.instrument->vendor, "Bruker");
    EXPECT_EQ(provenance_text(e), "instrument.vendor=inferred:the file format");

    set_text(e, "sample.id", " S1 ", "RAW1.01 sample (0x146)");
    EXPECT_EQ(e.sample->id, "S1");
    EXPECT_EQ(e.sample->source_field, "RAW1.01 sample (0x146)");

    Experiment f;
    f.sample.emplace().source_field = "earlier";
    set_text(f, "sample.id", "S2", "later");
    EXPECT_EQ(f.sample->source_field, "earlier");
}

TEST(Setters, NumbersDurationsAndTerms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Experiment e;
    for (double bad : {nan, inf, -inf})
        set_method_parameter(e, "voltage", "kV", "here", bad);
    EXPECT_FALSE(e.method);

    set_method_parameter(e, "voltage", "kV", "RAW1.01 range kV (+224)", 5.0);
    set_method_parameter(e, "voltage", "V", "again", 7.0);
    set_method_parameter(e, "ratio", "", "there", 0.5);
    EXPECT_EQ(parameters_text(e.method->parameters),
              "ratio=0.5 ; voltage=5 kV (kV)"); // an empty unit is kept
    EXPECT_EQ(e.method->parameters.at("ratio").unit, "");
    EXPECT_EQ(e.method->parameters.at("voltage").value.kind(), json::ValueKind::Int);

    for (double bad : {-1.0, nan, inf})
        set_duration(e, "bad", bad);
    EXPECT_FALSE(e.acquisition);
    set_duration(e, "first", 0);
    EXPECT_EQ(e.acquisition->duration_s, 0.0);
    set_duration(e, "second", 12.5);
    EXPECT_EQ(e.acquisition->duration_s, 12.5);

    set_technique_term(e, "ms:1000129", "x");
    EXPECT_FALSE(e.method->technique);
    set_technique_term(e, "CHMO:0000156", "first");
    set_technique_term(e, "CHMO:0000158", "second");
    EXPECT_EQ(e.method->technique->label, "powder X-ray diffraction");

    set_instrument_kind(e, "CHMO:9999999");
    EXPECT_FALSE(e.instrument);
    set_instrument_kind(e, "CHMO:0002105");
    EXPECT_EQ(e.instrument->kind->label, "X-ray diffractometer");

    EXPECT_EQ(provenance_text(e), "acquisition.duration_s=inferred:second; "
                                  "instrument.kind=inferred:the file format; "
                                  "method.parameters.ratio=inferred:there; "
                                  "method.parameters.voltage=inferred:RAW1.01 range kV (+224); "
                                  "method.technique=inferred:second");
}

TEST(Setters, OriginLookupFallsBackToDottedPrefixes) {
    ProvenanceOrigins map;
    map.emplace("acquisition", Origin{EvidenceKind::Spec, "header"});
    map.emplace("method.parameters", Origin{EvidenceKind::VendorImpl, "params"});
    ASSERT_TRUE(get_path(map, "acquisition.started_at"));
    EXPECT_EQ(get_path(map, "acquisition.started_at")->from, "header");
    EXPECT_EQ(get_path(map, "method.parameters.temperature")->from, "params");
    EXPECT_FALSE(get_path(map, "method.name"));
    EXPECT_FALSE(get_path({}, "sample"));
}

TEST(Setters, FinishDropsEmptyPartsAndStrayOrigins) {
    Experiment e;
    set_text(e, "sample.id", "S1", "here");
    e.instrument.emplace();
    e.method.emplace().parameters.emplace("gain", Quantity{JsonValue(2), {}, {}});
    e.acquisition.emplace();
    e.measurements.push_back(Measurement{});
    set_origin(e, "measurements[0].what", "inner");
    set_origin(e, "measurements[0]", "images[0]");
    set_origin(e, "acquisition.saved_at", "header");
    set_origin(e, "instrument.vendor", "gone");
    finish_experiment(e);
    EXPECT_TRUE(e.sample);
    EXPECT_FALSE(e.instrument);
    EXPECT_TRUE(e.method); // parameters alone keep it
    EXPECT_FALSE(e.acquisition);
    EXPECT_EQ(provenance_text(e), "measurements[0]=inferred:images[0]; sample.id=inferred:here");
    EXPECT_EQ(origin_paths(e),
              (std::vector<std::string>{"sample.id", "method.parameters.gain", "measurements[0]"}));

    Experiment only_source;
    only_source.sample.emplace().source_field = "x";
    finish_experiment(only_source);
    EXPECT_TRUE(only_source.sample);
}

} // namespace
} // namespace tarnwhistle::core::experiment

#include "tiff/ome_normalized.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tiff/ome_test_support.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

using namespace test_support;

OmeAnnotation map_annotation(std::string id, std::vector<std::pair<std::string, std::string>> kv,
                             std::optional<std::string> ns = std::string(normalized_namespace),
                             std::string kind = "MapAnnotation") {
    core::json::Object object;
    for (auto& [k, v] : kv)
        object.push_back(k, v);
    OmeAnnotation annotation;
    annotation.kind = std::move(kind);
    annotation.id = std::move(id);
    annotation.namespace_ = std::move(ns);
    annotation.value = std::move(object);
    return annotation;
}

TEST(OmeNormalized, FindNormalizedMap) {
    const std::vector<OmeAnnotation> annotations = {
        map_annotation("A:0", {{"k", "wrong kind"}}, std::string(normalized_namespace),
                       "XMLAnnotation"),
        map_annotation("A:1", {{"k", "other namespace"}}, "elsewhere/normalized"),
        map_annotation("A:2", {{"k", "not referenced"}}),
        map_annotation("A:3", {{"other", "x"}}),
        map_annotation("A:4", {{"k", " first "}}),
        map_annotation("A:5", {{"k", "second"}}),
        map_annotation("A:6", {{"k", " \xE3\x80\x80"}}),
        map_annotation("A:7", {{"k", "after blank"}}),
    };
    struct Case {
        std::vector<std::string> refs;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"A:0", "A:1"}, std::nullopt},
        {{"A:3", "A:5", "A:4"}, " first "}, // document order, not reference order
        {{"A:5", "A:7"}, "second"},
        {{"A:6", "A:7"}, std::nullopt}, // a blank value stops the search
        {{"A:2"}, "not referenced"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_normalized_map(annotations, c.refs, "k"), c.value)
            << ::testing::PrintToString(c.refs);
    EXPECT_EQ(find_normalized_map({}, std::vector<std::string>{"A:4"}, "k"), std::nullopt);
}

TEST(OmeNormalized, AcquisitionStampAgreesToTheSecond) {
    const std::string stamp = "2024-05-01T10:00:00.250+02:00";
    struct Case {
        std::optional<std::string> date;
        std::optional<std::string> stamp;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"2024-05-01T10:00:00", stamp, stamp},
        {"2024-05-01T10:00:01", stamp, "2024-05-01T10:00:01"},
        {"2024-05-01T10:00:00", "2024-05-01T10:00", "2024-05-01T10:00:00"},
        {std::nullopt, "2024-05-01T10:00", "2024-05-01T10:00"},
        {"2024-05-01", std::nullopt, "2024-05-01"},
        {std::nullopt, std::nullopt, std::nullopt},
        // Byte 19 inside a two-byte character in both texts: not a whole-character prefix.
        {"2024-05-01T10:00:0\xC3\xA9", "2024-05-01T10:00:0\xC3\xA9Z", "2024-05-01T10:00:0\xC3\xA9"},
    };
    for (const auto& c : cases) {
        OmeImage image;
        image.acquisition_date = c.date;
        image.annotation_refs = {"A:0"};
        std::vector<OmeAnnotation> annotations;
        if (c.stamp) annotations.push_back(map_annotation("A:0", {{"acquired_at", *c.stamp}}));
        EXPECT_EQ(normalized_acquisition(annotations, image), c.expected)
            << c.date.value_or("-") << " / " << c.stamp.value_or("-");
    }
}

const char* instruments_xml =
    "<Instrument ID=\"I:0\"><Microscope Manufacturer=\"First\"/>"
    "<Objective ID=\"O:0\" Model=\"first objective\"/></Instrument>"
    "<Instrument ID=\"I:1\"><Microscope Manufacturer=\"Nikon\" Model=\"Ti2\"/>"
    "<Detector ID=\"D:0\" Type=\"CMOS\"/><Detector ID=\"D:1\" Model=\"later\"/>"
    "<Objective ID=\"O:1\" Model=\"Plan Apo\" Immersion=\"Oil\" NominalMagnification=\"60\" "
    "LensNA=\"1.4\"/><Objective ID=\"O:2\" Model=\"Other\"/>"
    "<Filter ID=\"F:a\"><TransmittanceRange CutIn=\"500\" CutOut=\"550\"/></Filter>"
    "<Filter ID=\"F:b\"><TransmittanceRange CutIn=\"510\" CutOut=\"560\"/></Filter>"
    "<Filter ID=\"F:c\"><TransmittanceRange CutIn=\"530\" CutOut=\"560\"/></Filter>"
    "<Filter ID=\"F:d\"><TransmittanceRange CutIn=\"0\" CutOut=\"560\"/></Filter>"
    "<Filter ID=\"F:e\"/>"
    "<Filter ID=\"F:f\"><TransmittanceRange CutIn=\"500\" CutOut=\"520\"/></Filter>"
    "<FilterSet ID=\"FS:0\"><EmissionFilterRef ID=\"F:a\"/><EmissionFilterRef ID=\"F:b\"/>"
    "</FilterSet><FilterSet ID=\"FS:1\"/></Instrument>";

std::string normalized_map_xml(const char* id, const char* entries) {
    return "<MapAnnotation ID=\"" + std::string(id) + "\" Namespace=\"" +
           std::string(normalized_namespace) + "\"><Value>" + entries + "</Value></MapAnnotation>";
}

TEST(OmeNormalized, InstrumentObjectiveAndSoftware) {
    struct Case {
        const char* image_body;
        std::optional<std::string> objective_model;
        std::optional<std::string> immersion;
        std::optional<std::string> manufacturer;
        std::optional<std::string> detector;
        std::optional<std::string> software;
    };
    const Case cases[] = {
        {"<InstrumentRef ID=\"I:1\"/><ObjectiveSettings ID=\"O:2\"/>", "Other", std::nullopt,
         "Nikon", "CMOS", std::nullopt},
        {"<InstrumentRef ID=\"I:1\"/><ObjectiveSettings ID=\"O:9\"/>", "Plan Apo", "Oil", "Nikon",
         "CMOS", std::nullopt},
        {"<InstrumentRef ID=\"I:9\"/>", "first objective", std::nullopt, "First", std::nullopt,
         std::nullopt},
        {"<InstrumentRef ID=\"I:1\"/><AnnotationRef ID=\"N:0\"/>", "Plan Apo", "water", "Nikon",
         "CMOS", "Acquire"},
    };
    const std::string annotations =
        "<StructuredAnnotations>" +
        normalized_map_xml("N:0", "<M K=\"objective.immersion\">water</M>"
                                  "<M K=\"instrument.software\">Acquire</M>"
                                  "<M K=\"instrument.software_version\">2.1</M>") +
        "</StructuredAnnotations>";
    for (const auto& c : cases) {
        const auto doc = parse_or_fail(
            ome_text(instruments_xml + image_text("", "", c.image_body) + annotations));
        const auto [objective, instrument] = apply_normalized_metadata(doc, doc.images.at(0));
        ASSERT_TRUE(objective) << c.image_body;
        EXPECT_EQ(objective->model, c.objective_model) << c.image_body;
        EXPECT_EQ(objective->immersion, c.immersion) << c.image_body;
        ASSERT_TRUE(instrument) << c.image_body;
        EXPECT_EQ(instrument->manufacturer, c.manufacturer) << c.image_body;
        EXPECT_EQ(instrument->detector, c.detector) << c.image_body;
        EXPECT_EQ(instrument->software, c.software) << c.image_body;
    }

    // No instrument: no objective, and an instrument record only from the normalized software.
    const auto bare =
        parse_or_fail(ome_text(image_text("", "", "<AnnotationRef ID=\"N:0\"/>") + annotations));
    const auto [objective, instrument] = apply_normalized_metadata(bare, bare.images.at(0));
    EXPECT_FALSE(objective);
    ASSERT_TRUE(instrument);
    EXPECT_EQ(instrument->software, "Acquire");
    EXPECT_EQ(instrument->software_version, "2.1");
    EXPECT_FALSE(instrument->manufacturer);
    EXPECT_FALSE(instrument->detector);
    const auto nothing = parse_or_fail(ome_text(image_text("", "")));
    EXPECT_FALSE(apply_normalized_metadata(nothing, nothing.images.at(0)).second);
}

TEST(OmeNormalized, EmissionBand) {
    const auto doc = parse_or_fail(ome_text(instruments_xml));
    const OmeInstrument* instrument = &doc.instruments.at(1);
    struct Case {
        std::vector<std::string> filters;
        std::optional<std::string> filter_set;
        std::optional<std::pair<double, double>> band;
    };
    const Case cases[] = {
        {{"F:a", "F:b"}, std::nullopt, std::pair{510.0, 550.0}},
        {{"F:a"}, "FS:0", std::pair{500.0, 550.0}},   // light-path filters first
        {{"F:f", "F:c"}, std::nullopt, std::nullopt}, // end below start
        {{"F:d"}, std::nullopt, std::nullopt},        // start not above 0
        {{"F:e"}, std::nullopt, std::nullopt},        // no range
        {{"F:a", "F:zz"}, std::nullopt, std::nullopt},
        {{}, "FS:0", std::pair{510.0, 550.0}},
        {{}, "FS:1", std::nullopt},
        {{}, "FS:9", std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        OmeChannel channel;
        channel.emission_filter_refs = c.filters;
        channel.filter_set_ref = c.filter_set;
        EXPECT_EQ(emission_band(instrument, channel), c.band)
            << ::testing::PrintToString(c.filters) << c.filter_set.value_or("-");
    }
    OmeChannel channel;
    channel.emission_filter_refs = {"F:a"};
    EXPECT_EQ(emission_band(nullptr, channel), std::nullopt);
    EXPECT_EQ(emission_band(&doc.instruments.at(0), channel), std::nullopt);
}

} // namespace
} // namespace tarnwhistle::tiff::ome

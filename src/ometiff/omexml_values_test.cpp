#include "ometiff/omexml_values.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnwhistle::ometiff::omexml {
namespace {

TEST(OmeXmlValues, NumbersAreShortestPositionalText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {5.0, "5"},
        {0.5, "0.5"},
        {1e-7, "0.0000001"},
        {1e-10, "0.0000000001"},
        {1e21, "1000000000000000000000"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100.0, "100"},
        {-0.0, "-0"},
        {-2.25, "-2.25"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text) << c.text;
    }
}

TEST(OmeXmlValues, FilteringEscapingAndAsciiForm) {
    EXPECT_EQ(strip_invalid_chars(std::string("a\fb\0c", 5)), "abc");
    EXPECT_EQ(strip_invalid_chars("\x01\x02"), "");
    EXPECT_EQ(strip_invalid_chars("x\xEF\xBF\xBEy\xEF\xBF\xBFz"), "xyz");
    EXPECT_EQ(escape_attr("a\tb\nc\rd\"e&f'g<h>i j"),
              "a&#9;b&#10;c&#13;d&quot;e&amp;f&apos;g&lt;h&gt;i j");
    EXPECT_EQ(escape_text("a\tb\nc\rd\"e&f'g<h>"), "a\tb\nc&#13;d&quot;e&amp;f&apos;g&lt;h&gt;");
    std::string out;
    std::string error;
    ASSERT_TRUE(ascii_with_char_refs("5 \xC2\xB5m \xF0\x9F\x98\x80", out, error));
    EXPECT_EQ(out, "5 &#181;m &#128512;");
    EXPECT_FALSE(ascii_with_char_refs("ab\xE2\x82", out, error));
    EXPECT_EQ(error, "incomplete utf-8 byte sequence from index 2");
    EXPECT_FALSE(ascii_with_char_refs("a\xFFz", out, error));
    EXPECT_EQ(error, "invalid utf-8 sequence of 1 bytes from index 1");
}

TEST(OmeXmlValues, WriterLayoutPutsTextOnItsElementsLine) {
    XmlWriter w;
    w.declaration("xml version=\"1.0\"");
    StartTag root("A");
    push_text_attr(root, "k", "v");
    w.start(root);
    w.empty(StartTag("B"));
    write_text_element(w, "C", "line\nbreak");
    w.start(StartTag("D"));
    w.empty(StartTag("E"));
    w.end("D");
    w.end("A");
    EXPECT_EQ(w.take(), "<?xml version=\"1.0\"?>\n<A k=\"v\">\n <B/>\n <C>line\nbreak</C>\n <D>\n"
                        "  <E/>\n </D>\n</A>");
}

TEST(OmeXmlValues, Vocabularies) {
    EXPECT_EQ(experiment_type("time-lapse"), "TimeLapse");
    EXPECT_EQ(experiment_type("TIMELAPSE"), "TimeLapse");
    EXPECT_EQ(experiment_type("Fluorescence Lifetime"), "FluorescenceLifetime");
    EXPECT_FALSE(experiment_type("4D+"));
    EXPECT_FALSE(experiment_type("lifetime"));
    const struct {
        const char* text;
        const char* immersion;
        const char* medium;
    } immersions[] = {{"oil", "Oil", "Oil"},
                      {"Oil ", "Other", "Other"},
                      {"MULTI", "Multi", "Other"},
                      {"", "Other", "Other"},
                      {"Water Dipping", "Water", "Water"},
                      {"glycerine", "Glycerol", "Glycerol"},
                      {"dry", "Air", "Air"}};
    for (const auto& c : immersions) {
        EXPECT_EQ(immersion_value(c.text), c.immersion) << c.text;
        EXPECT_EQ(medium_value(c.text), c.medium) << c.text;
    }
    EXPECT_TRUE(is_laser(std::string_view("Laser Scanning Confocal")));
    EXPECT_TRUE(is_laser(std::string_view("STED")));
    EXPECT_FALSE(is_laser(std::string_view("Spinning Disk Confocal")));
    EXPECT_FALSE(is_laser(std::nullopt));
    EXPECT_EQ(parse_color("#FF0000"), 0xFF0000FFu);
    EXPECT_EQ(parse_color("##0000ff"), 0x0000FFFFu);
    EXPECT_FALSE(parse_color("#FFF"));
    EXPECT_FALSE(parse_color("#FF00000"));
    EXPECT_FALSE(parse_color("#GG0000"));
}

TEST(OmeXmlValues, Timestamps) {
    const struct {
        const char* text;
        const char* stamp; // nullptr: none
    } cases[] = {
        {"2021-03-04T05:06:07", "2021-03-04T05:06:07"},
        {"2021-03-04T05:06:07.123456Z", "2021-03-04T05:06:07.123Z"},
        {"2021-03-04T05:06:07.1Z", "2021-03-04T05:06:07.1Z"},
        {"2021-03-04T05:06:07.+01:00", "2021-03-04T05:06:07+01:00"},
        {"2021-03-04T05:06:07Z", "2021-03-04T05:06:07Z"},
        {"2021-03-04 05:06:07", nullptr},
        {"2021-03-04T05:06:07+0100", nullptr},
        {"2021-03-04T05:06", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = ome_timestamp(c.text);
        if (c.stamp) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.stamp);
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
}

TEST(OmeXmlValues, NormalizedValuesKeepWhatOmeCannotSay) {
    core::ImageInfo image;
    image.acquired_at = "2021-03-04T05:06:07.123456Z";
    image.instrument = core::InstrumentInfo{};
    image.instrument->software = " ZEN ";
    image.instrument->software_version = "  ";
    image.objective = core::ObjectiveInfo{};
    image.objective->immersion = "oil";
    const auto pairs = normalized_values(image, ome_timestamp(*image.acquired_at));
    const std::vector<std::pair<std::string, std::string>> want = {
        {"acquired_at", "2021-03-04T05:06:07.123456Z"},
        {"instrument.software", "ZEN"},
        {"objective.immersion", "oil"}};
    EXPECT_EQ(pairs, want);
    image.acquired_at = "2021-03-04T05:06:07Z";
    image.objective->immersion = "Oil";
    image.instrument.reset();
    EXPECT_TRUE(normalized_values(image, ome_timestamp(*image.acquired_at)).empty());
}

} // namespace
} // namespace tarnwhistle::ometiff::omexml

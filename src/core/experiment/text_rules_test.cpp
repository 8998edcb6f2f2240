// Measurement words, sample-name tests and the placeholder test.

#include <limits>

#include <gtest/gtest.h>

#include "core/experiment/context.hpp"
#include "core/experiment/measurement_text.hpp"
#include "core/experiment/sample_names.hpp"

namespace tarnwhistle::core::experiment {
namespace {

TEST(MeasurementText, NumbersLengthsDurationsAndFrequencies) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string got;
        const char* want;
    };
    const Case cases[] = {
        {number_text(512), "512"},
        {number_text(1234.5), "1234"},
        {number_text(12.345), "12.3"},
        {number_text(1.5), "1.5"},
        {number_text(0.1), "0.1"},
        {number_text(0.123456), "0.123"},
        {number_text(0.000012345), "0.000012"},
        {number_text(0.000000001), "0"},
        {number_text(999.6), "1000"},
        {number_text(-2.5), "-2.5"},
        {number_text(0), "0"},
        {number_text(nan), "0"},
        {number_text(std::numeric_limits<double>::infinity()), "0"},
        {grouped_integer_text(0), "0"},
        {grouped_integer_text(999), "999"},
        {grouped_integer_text(1000), "1,000"},
        {grouped_integer_text(1234567), "1,234,567"},
        {grouped_integer_text(18446744073709551615u), "18,446,744,073,709,551,615"},
        {count_text(1, "tile", "tiles"), "1 tile"},
        {count_text(0, "channel", "channels"), "0 channels"},
        {count_text(12000, "event", "events"), "12,000 events"},
        {length_text(0.0005), "5 \u00C5"},
        {length_text(0.001), "1 nm"},
        {length_text(0.05), "50 nm"},
        {length_text(0.0999), "99.9 nm"},
        {length_text(0.1), "0.1 \u00B5m"},
        {length_text(2), "2 \u00B5m"},
        {length_text(-1), "-10000 \u00C5"},
        {duration_text(0.05), "50 ms"},
        {duration_text(5), "5 s"},
        {duration_text(90), "90 s"},
        {duration_text(119.9), "120 s"},
        {duration_text(120), "2 min"},
        {duration_text(600), "10 min"},
        {duration_text(7200), "2 h"},
        {frequency_text(500), "500 Hz"},
        {frequency_text(999.99), "1000 Hz"},
        {frequency_text(1000), "1 kHz"},
        {frequency_text(20000), "20 kHz"},
        {frequency_text(2500000), "2.5 MHz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);

    EXPECT_EQ(first_texts({"a", "b"}, 5), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(first_texts({"a", "b", "c"}, 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lowercase_texts({JsonValue("PoS"), JsonValue(3), JsonValue("\u00C9X")}),
              (std::vector<std::string>{"pos", "\u00C9x"}));
    EXPECT_EQ(present_texts({"a", std::nullopt, "c"}), (std::vector<std::string>{"a", "c"}));
}

TEST(SampleNames, GenericWordsAndNameStems) {
    for (const char* generic : {"Position 12", "pos_3", "Scene #2", "XY01", "t0001", "Untitled-1",
                                "ROI 5", "img", "  Default Sample"})
        EXPECT_TRUE(is_generic_name(generic)) << generic;
    for (const char* specific : {"HeLa 2 h", "Sample A12", "QC-03"})
        EXPECT_FALSE(is_generic_name(specific)) << specific;

    struct Case {
        const char* text;
        bool want;
    };
    const Case cases[] = {
        {"Position 12", false},
        {"Scene #2", false},
        {"Untitled-1", false},
        {"img", false},
        {"HeLa 2 h", true},
        {"Sample A12", true},
        {"/data/run1/HeLa_control.czi", false},
        {"HeLa_control", true},
        {"plate.ome.tif", false},
        {"A", false},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw", false}, // 49 bytes
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv", true},   // 48 bytes
        {"12345", false},
        {"mouse liver section 4", false},
        {"MAX_HeLa", true},
        {"HeLa_MIP", false},
        {"Copy of HeLa", false},
        {"C:\\runs\\Liver, left", false},
        {"C:\\runs\\ Liver ", true},
        {"Default Sample", false},
        {"unknown", false},
        {"run.raw", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_stem(c.text), c.want) << c.text;
}

TEST(Placeholders, MissingValueTexts) {
    for (const char* missing :
         {"", "  ", "-", "0", "?", "NA", "-1", "<>", "N/A", "None", "null", "USER", "<user>",
          "Unknown", "default", "NOT SET", "untitled", "xxxx", "X"})
        EXPECT_TRUE(is_placeholder(missing)) << missing;
    for (const char* value : {"0.0", "x1", "n/a2", "user1", "Sample"})
        EXPECT_FALSE(is_placeholder(value)) << value;
}

} // namespace
} // namespace tarnwhistle::core::experiment

#include "ops/explain_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwhistle::ops::explain {
namespace {

TEST(ExplainText, NumbersDurationsAndLengths) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> numbers[] = {
        {12.34, "12.3"}, {0.325, "0.325"},     {1234.5, "1234"},  {0.0001234, "0.000123"},
        {9.999, "10"},   {4.0, "4"},           {2.5e-8, "0"},     {-2.5e-8, "-0"},
        {0.0, "0"},      {-0.0, "0"},          {NAN, "0"},        {inf, "0"},
        {999.6, "1000"}, {0.00999, "0.00999"}, {123456, "123456"}};
    for (const auto& [x, want] : numbers)
        EXPECT_EQ(format_number(x), want) << x;
    EXPECT_EQ(format_two_decimals(40), "40");
    EXPECT_EQ(format_two_decimals(12.5), "12.5");
    EXPECT_EQ(format_two_decimals(0.333), "0.33");
    EXPECT_EQ(format_two_decimals(0.125), "0.12"); // ties go to the even neighbour
    const std::pair<std::uint64_t, const char*> groups[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}};
    for (const auto& [n, want] : groups)
        EXPECT_EQ(group_thousands(n), want);
    const std::pair<double, const char*> durations[] = {{0.0005, "500 \u00b5s"},
                                                        {0.25, "250 ms"},
                                                        {90, "90 s"},
                                                        {5400, "90 min"},
                                                        {7200, "2 h"},
                                                        {86400, "24 h"},
                                                        {172800, "2 days"},
                                                        {-30, "-30 s"},
                                                        {119.99, "120 s"},
                                                        {0.0009999, "1000 \u00b5s"},
                                                        {NAN, "0 days"},
                                                        {0, "0 s"}};
    for (const auto& [s, want] : durations)
        EXPECT_EQ(format_duration(s), want) << s;
    EXPECT_EQ(format_length_um(0.065), "65 nm");
    EXPECT_EQ(format_length_um(0.325), "0.325 \u00b5m");
    EXPECT_EQ(format_length_um(2), "2 \u00b5m");
}

TEST(ExplainText, WordsListsAndTimestamps) {
    const std::tuple<std::uint64_t, const char*, const char*> nouns[] = {
        {1, "image", "one image"},
        {1, "region of interest", "1 region of interest"},
        {2, "region of interest", "2 regions of interest"},
        {0, "channel", "0 channels"},
        {1000000, "event", "1,000,000 events"},
        {3, "index", "3 indexes"},
        {2, "mass spectrum", "2 mass spectra"},
        {3, "lower-resolution copy", "3 lower-resolution copies"},
        {2, "data set", "2 data sets"}};
    for (const auto& [n, noun, want] : nouns)
        EXPECT_EQ(count_noun(n, noun), want);
    const std::pair<const char*, const char*> articles[] = {
        {"  Image", "an"}, {"NMR", "a"},      {"nd2 file", "an"}, {"11", "an"},
        {"110", "a"},      {"18-bit", "an"},  {"e", "an"},        {"eu", "a"},
        {"unit", "a"},     {"one-shot", "a"}, {"FCS file", "an"}, {"8-bit image", "an"},
        {"", "a"}};
    for (const auto& [phrase, want] : articles)
        EXPECT_EQ(article(phrase), want) << phrase;
    EXPECT_EQ(join_and({}), "");
    EXPECT_EQ(join_and({"a"}), "a");
    EXPECT_EQ(join_and({"a", "b"}), "a and b");
    EXPECT_EQ(join_and({"a", "b", "c"}), "a, b, and c");
    EXPECT_EQ(capitalize("\u00dfx"), "SSx");
    EXPECT_EQ(capitalize(""), "");
    EXPECT_EQ(short_timestamp("2024-03-05T14:22:07.125+01:00"), "2024-03-05 14:22:07");
    EXPECT_EQ(short_timestamp("2024-03-05 14:22:07"), "2024-03-05 14:22:07");
    EXPECT_EQ(short_timestamp("2024-03-05T14:22"), "2024-03-05T14:22");
    // A cut that would split a character leaves the text as it is.
    EXPECT_EQ(short_timestamp("2024-03-05T14:22:0\u00e9"), "2024-03-05T14:22:0\u00e9");
    std::vector<std::string> list{"b", "a", "b", "c", "a"};
    dedup_keep_first(list);
    EXPECT_EQ(list, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(ExplainText, ShellWordsAndCommandSafeNames) {
    EXPECT_EQ(shell_quote("/data/run_01.czi"), "/data/run_01.czi");
    EXPECT_EQ(shell_quote("a=b,c@d:e%f+g"), "a=b,c@d:e%f+g");
    EXPECT_EQ(shell_quote("/data/my scan.czi"), "'/data/my scan.czi'");
    EXPECT_EQ(shell_quote("/data/Bob's.nd2"), "'/data/Bob'\\''s.nd2'");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("C:\\data\\x.tif"), "'C:\\data\\x.tif'");
    EXPECT_EQ(shell_quote("M\u00fcller.tif"), "'M\u00fcller.tif'");
    EXPECT_EQ(command_safe("DAPI\n; rm -rf ~\r\t x"), "DAPI ; rm -rf ~ x");
    EXPECT_EQ(collapse_whitespace("  a \u3000 b  "), "a b");
    EXPECT_TRUE(shows_zone("2024-03-05T09:00:00Z"));
    EXPECT_TRUE(shows_zone("2024-03-05T09:00:00.5-05:00"));
    EXPECT_FALSE(shows_zone("2024-03-05T09:00:00+0100"));
    EXPECT_FALSE(shows_zone("2024-03-05T09:00:00"));
    EXPECT_EQ(whole_number(488.5), "488");
}

} // namespace
} // namespace tarnwhistle::ops::explain

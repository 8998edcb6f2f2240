#include "nmr/bruker_params.hpp"

#include <cmath>
#include <gtest/gtest.h>

#include "nmr/text.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

ParameterFile parse(std::string_view text) {
    return parse_parameter_file(
        "acqus", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(NmrText, DecodesUtf8OrLatin1AndSplitsComments) {
    const std::uint8_t bom[] = {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9};
    EXPECT_EQ(text::decode_text(bom).text, "a\xC3\xA9");
    EXPECT_FALSE(text::decode_text(bom).not_utf8);
    const std::uint8_t latin[] = {'2', '5', 0xB0};
    EXPECT_EQ(text::decode_text(latin).text, "25\xC2\xB0");
    EXPECT_TRUE(text::decode_text(latin).not_utf8);
    const auto split = text::split_comment(" 12 $$ a note ");
    EXPECT_EQ(split.value, " 12 ");
    EXPECT_EQ(split.comment, "a note");
    EXPECT_FALSE(text::split_comment("x").comment);
}

TEST(BrukerParams, ScalarRule) {
    struct Case {
        const char* text;
        int tag;
    };
    const Case cases[] = {{"65536", 0},   {"500.13", 1}, {"1.", 1},
                          {".5", 1},      {"1e5", 1},    {"9223372036854775808", 1},
                          {"1-2", 2},     {"1,5", 2},    {"0x10", 2},
                          {"e5", 2},      {"", 2},       {"inf", 1},
                          {"NaN", 1},     {"+inf", 2},   {"-nan", 2},
                          {"Infinity", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(parse_value(c.text).value.index()), c.tag) << c.text;
    EXPECT_TRUE(std::isnan(*parse_value("nan").as_float()));
    EXPECT_EQ(*parse_value("-inf").as_float(), -HUGE_VAL);
    EXPECT_EQ(*parse_value(" 12 ").as_int(), 12);
}

TEST(BrukerParams, RecordsArraysStringsAndWarnings) {
    const auto f = parse("##TITLE= Parameter file, TopSpin 3.6.2\r\n"
                         "##JCAMPDX= 5.0\n"
                         "$$ a comment\n"
                         "##$TD= 65536\n"
                         "##$SFO1= 500.13 $$ note\n"
                         "##$NUC1= <1H>\n"
                         "##$EMPTY= <>\n"
                         "stray text\n"
                         "##$P= (0..3)\n"
                         "1 2 3\n"
                         "##$Q= (0..1)\n"
                         "<first> <sec\n"
                         "ond>\n"
                         "##$PROG= <au_zg\n"
                         "##$BAD (5..3)\n"
                         "##$R= (5..3)\n"
                         "##TITLE= second\n"
                         "##END=\n"
                         "##$AFTER= 1\n");
    EXPECT_EQ(f.title, "Parameter file, TopSpin 3.6.2");
    EXPECT_TRUE(f.saw_end);
    EXPECT_FALSE(f.not_utf8);
    ASSERT_EQ(f.comments.size(), 1u);
    EXPECT_EQ(f.comments[0], "a comment");
    EXPECT_EQ(f.headers.size(), 3u);
    EXPECT_EQ(*find_param(f, "TD")->as_int(), 65536);
    EXPECT_DOUBLE_EQ(*find_param(f, "SFO1")->as_float(), 500.13);
    EXPECT_EQ(*find_param(f, "NUC1")->as_text(), "1H");
    EXPECT_EQ(*find_param(f, "EMPTY")->as_text(), "");
    ASSERT_EQ(find_param(f, "P")->as_array()->size(), 3u);
    const auto& q = *find_param(f, "Q")->as_array();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(*q[1].as_text(), "sec\nond");
    EXPECT_EQ(*find_param(f, "PROG")->as_text(), "au_zg");
    EXPECT_EQ(*find_param(f, "R")->as_text(), "(5..3)");
    EXPECT_EQ(find_param(f, "AFTER"), nullptr);
    const std::vector<std::string> warnings = {
        "line 8: text outside a record: stray text", "P: array declares 4 values, found 3",
        "PROG: unterminated <string>", "line 15: record without '='"};
    EXPECT_EQ(f.warnings, warnings);
}

TEST(BrukerParams, NumericReadingAndLatin1) {
    const auto f = parse("##$A= 2.0\n##$B= 2.5\n##$C= 1e16\n##$D= <x>\n##$A= 7\n##$T=\xB0\n");
    EXPECT_EQ(param_int(f, "A"), 2);
    EXPECT_FALSE(param_int(f, "B"));
    EXPECT_FALSE(param_int(f, "C"));
    EXPECT_FALSE(param_int(f, "D"));
    EXPECT_TRUE(f.not_utf8);
    EXPECT_FALSE(f.saw_end);
    EXPECT_EQ(*find_param(f, "T")->as_text(), "\xC2\xB0");
}

TEST(BrukerParams, LongStrayLineIsShortenedByCharacters) {
    const std::string line(45, 'x');
    const auto f = parse("\n" + line + "\n");
    ASSERT_EQ(f.warnings.size(), 1u);
    EXPECT_EQ(f.warnings[0], "line 2: text outside a record: " + std::string(40, 'x') + "…");
}

} // namespace
} // namespace tarnwhistle::nmr::bruker

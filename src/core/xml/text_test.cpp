#include "core/xml/text.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::xml {
namespace {

TEST(XmlText, CharacterReferencesAreValidated) {
    struct Case {
        std::string_view body;
        std::optional<char32_t> expected;
    };
    const Case cases[] = {
        {"#65", U'A'},
        {"#x41", U'A'},
        {"#x10FFFF", 0x10FFFF},
        {"#x10FFFD", 0x10FFFD},
        {"#0", std::nullopt},
        {"#xD800", std::nullopt},
        {"#xDFFF", std::nullopt},
        {"#x110000", std::nullopt},
        {"#99999999999999999999", std::nullopt},
        {"#", std::nullopt},
        {"#x", std::nullopt},
        {"#12a", std::nullopt},
        {"#X41", std::nullopt},
        {"#1", std::nullopt},
        {"#9", U'\t'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(character_reference(c.body), c.expected) << c.body;
}

TEST(XmlText, Utf8ValidationFindsTheFirstBadByte) {
    struct Case {
        std::string_view bytes;
        std::size_t valid;
    };
    const Case cases[] = {
        {"plain ascii text, longer than one word", 38},
        {"caf\xC3\xA9", 5},
        {"0123456789\xC0\x80", 10}, // overlong
        {"ab\xED\xA0\x80", 2},      // surrogate
        {"ab\xF4\x90\x80\x80", 2},  // past U+10FFFF
        {"abcdefgh\xE2\x82", 8},    // cut sequence
        {"\xF0\x9F\x98\x80 ok", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82"), 2u);
    EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82\xAC"), 5u);
    EXPECT_EQ(complete_utf8_prefix("ab\xC3"), 2u);
}

TEST(XmlText, AttributeValuesAreNormalised) {
    EXPECT_EQ(normalize_attribute_value("a&#x41;b"), "aAb");
    EXPECT_EQ(normalize_attribute_value("a\nb\tc\r\nd"), "a b c d");
    EXPECT_EQ(normalize_attribute_value("&lt;&gt;&amp;&quot;&apos;"), "<>&\"'");
    EXPECT_EQ(normalize_attribute_value("x&#13;y"), "x\ry");
    EXPECT_EQ(normalize_attribute_value("&undeclared;"), std::nullopt);
    EXPECT_EQ(normalize_attribute_value("a & b"), std::nullopt);
    EXPECT_EQ(normalize_attribute_value("&#0;"), std::nullopt);
}

TEST(XmlText, LocalNamesAndPrefixes) {
    EXPECT_EQ(local_name("x:spectrum"), "spectrum");
    EXPECT_EQ(name_prefix("x:spectrum"), "x");
    EXPECT_EQ(local_name("spectrum"), "spectrum");
    EXPECT_EQ(name_prefix("spectrum"), "");
    EXPECT_TRUE(is_xml_name("a-b.c_d:e1"));
    EXPECT_FALSE(is_xml_name("1a"));
    EXPECT_FALSE(is_xml_name(""));
}

} // namespace
} // namespace tarnwhistle::core::xml

#include "core/number_parse.hpp"
#include "core/text/ascii.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/utf16.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

namespace tarnwhistle::core::text {
namespace {

TEST(UnicodeCase, FullMappingsAndByteLengthChanges) {
    struct Case {
        std::string_view text, lower, upper;
    };
    const Case cases[] = {
        {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
        {"Straße", "straße", "STRASSE"},
        {"İstanbul", "i̇stanbul", "İSTANBUL"},       // İ lowers to i + U+0307
        {"ŉ", "ŉ", "ʼN"},                           // one code point to two
        {"ﬃ", "ﬃ", "FFI"},                          // one to three
        {"\u0390", "\u0390", "\u0399\u0308\u0301"}, // one to three
        {"ᾳ", "ᾳ", "ΑΙ"},                           // the full form, not the simple ᾼ
        {"ǅ", "ǆ", "Ǆ"},                            // title-case letter
        {"ẞ", "ß", "ẞ"},                            // capital sharp s
        {"ⱥȺ", "ⱥⱥ", "ȺȺ"},                         // 3-byte and 2-byte forms
        {"𐐀𐐨", "𐐨𐐨", "𐐀𐐀"},                         // outside the BMP
        {"ΟΔΟΣ", "οδοσ", "ΟΔΟΣ"},                   // no final-sigma context
        {"\u00B5", "\u00B5", "\u039C"},             // micro sign uppercases to Greek Mu
        {"\u212A", "k", "\u212A"},                  // Kelvin sign
        {"日本語", "日本語", "日本語"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
        EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
    }
}

TEST(UnicodeCase, BytesThatAreNotUtf8PassUnchanged) {
    const std::string_view cases[] = {
        "A\xFF"
        "B",                // never a UTF-8 byte
        "\xC3",             // truncated two-byte form
        "\xC0\xC1",         // overlong lead bytes
        "\xE0\x80\xC1",     // overlong three-byte form
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\x80\xBF",         // stray continuation bytes
    };
    for (std::string_view c : cases) {
        std::string lower(c), upper(c);
        for (char& ch : lower)
            ch = ascii_lower(ch);
        for (char& ch : upper)
            ch = ascii_upper(ch);
        EXPECT_EQ(to_lower(c), lower);
        EXPECT_EQ(to_upper(c), upper);
    }
    EXPECT_EQ(to_upper("\xFFß\xFF"), "\xFFSS\xFF");
}

TEST(AsciiCase, LeavesNonAsciiAlone) {
    EXPECT_EQ(to_ascii_lower("ÀbC-Ä"), "Àbc-Ä");
    EXPECT_EQ(to_ascii_upper("àbc-ß"), "àBC-ß");
    EXPECT_TRUE(equals_ignore_ascii_case("TIFF", "tiff"));
    EXPECT_FALSE(equals_ignore_ascii_case("Ä", "ä"));
    EXPECT_FALSE(equals_ignore_ascii_case("tif", "tiff"));
    EXPECT_FALSE(equals_ignore_ascii_case("@", "`")); // 0x40 and 0x60 differ by the case bit only
}

// Python prints, for every code point its Unicode version assigns (surrogates aside), the code
// point and its lower and upper case as dot-joined decimal code points.
constexpr const char* kPythonDump =
    "/usr/bin/python3 -c \""
    "import sys, unicodedata\n"
    "w = sys.stdout.write\n"
    "w(unicodedata.unidata_version + chr(10))\n"
    "h = lambda s: '.'.join('%d' % ord(c) for c in s)\n"
    "for cp in range(0x110000):\n"
    "    ch = chr(cp)\n"
    "    if unicodedata.category(ch) in ('Cn', 'Cs'): continue\n"
    "    w('%d %s %s' % (cp, h(ch.lower()), h(ch.upper())) + chr(10))\n"
    "\"";

std::string utf8_of_list(std::string_view list) {
    std::string out;
    while (!list.empty()) {
        const std::size_t dot = list.find('.');
        const auto cp = parse_integer<std::uint32_t>(list.substr(0, dot));
        if (!cp) return "?";
        append_utf8(out, *cp);
        list = dot == std::string_view::npos ? std::string_view{} : list.substr(dot + 1);
    }
    return out;
}

// Compares the table with Python's str.lower and str.upper on every code point that Python's
// Unicode data (an older version than the table's) assigns.
TEST(UnicodeCase, AgreesWithPythonOnEveryAssignedCodePoint) {
    TW_REQUIRE_ORACLE(access("/usr/bin/python3", X_OK) == 0, "/usr/bin/python3");
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(kPythonDump, "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string dump;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        dump.append(buffer, n);
    std::string_view rest = dump;
    const std::size_t first_end = rest.find('\n');
    ASSERT_NE(first_end, std::string_view::npos);
    const std::string python_version(rest.substr(0, first_end));
    rest.remove_prefix(first_end + 1);

    std::size_t checked = 0;
    std::vector<std::string> mismatches;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        ASSERT_NE(end, std::string_view::npos);
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const std::size_t s1 = line.find(' ');
        const std::size_t s2 = line.find(' ', s1 + 1);
        ASSERT_NE(s2, std::string_view::npos) << line;
        const std::string ch = utf8_of_list(line.substr(0, s1));
        const std::string lower = utf8_of_list(line.substr(s1 + 1, s2 - s1 - 1));
        const std::string upper = utf8_of_list(line.substr(s2 + 1));
        if (to_lower(ch) != lower || to_upper(ch) != upper) mismatches.emplace_back(line);
        ++checked;
    }
    EXPECT_GT(checked, 280000u); // Unicode 14 assigns some 283,000 code points besides surrogates
    EXPECT_TRUE(mismatches.empty())
        << mismatches.size() << " mismatches with Python's Unicode " << python_version
        << " (table: Unicode " << case_table_unicode_version() << "), first: " << mismatches[0];
}

} // namespace
} // namespace tarnwhistle::core::text

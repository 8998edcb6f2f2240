#include "plate/text.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::plate::text {
namespace {

using sheet::Delimiter;
using sheet::TextEncoding;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PlateText, DecodeText) {
    struct Case {
        std::string bytes;
        std::string text;
        TextEncoding encoding;
    };
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF"
         "A",
         "A", TextEncoding::Utf8Bom},
        {std::string("\xFF\xFE"
                     "A\0",
                     4),
         "A", TextEncoding::Utf16Le},
        {std::string("\xFE\xFF\0A", 4), "A", TextEncoding::Utf16Be},
        {"\xFF\xFE", "", TextEncoding::Utf16Le},
        {std::string("A\0B\0C\0D\0", 8), "ABCD", TextEncoding::Utf16Le},
        {std::string("\0A\0B\0C\0D", 8), "ABCD", TextEncoding::Utf16Be},
        {std::string("A\0B\0C\0D", 7), std::string("A\0B\0C\0D", 7), TextEncoding::Utf8},
        {"ab\xB0"
         "cd",
         "ab\xC2\xB0"
         "cd",
         TextEncoding::Windows1252},
        {"ab\xC3", "ab", TextEncoding::Utf8},
        {"\xC3\xA9", "\xC3\xA9", TextEncoding::Utf8},
    };
    for (const Case& c : cases) {
        const DecodedText d = decode_text(bytes_of(c.bytes));
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.encoding, c.encoding);
    }
}

// Each cell as its text, "_" for an Empty cell; rows joined with "|", cells with " ".
std::string shape(const sheet::SheetSet& set) {
    std::string out;
    for (const auto& row : set.sheets.at(0).rows) {
        if (!out.empty()) out += '|';
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ' ';
            const auto* t = std::get_if<sheet::TextCell>(&row[i]);
            out += t ? t->text : "_";
        }
    }
    return out;
}

TEST(PlateText, DelimitedRows) {
    struct Case {
        std::string text;
        std::string rows;
        Delimiter delimiter;
    };
    const std::vector<Case> cases = {
        {"a\rb", "a|b", Delimiter::Comma},
        {"a\nb", "a|b", Delimiter::Comma},
        {"a\r\nb", "a|b", Delimiter::Comma},
        {"a\n\nb\n", "a|_|b", Delimiter::Comma},
        {"1,2;3", "1 2;3", Delimiter::Comma},
        {"1;2\n3;4\n5,6", "1 2|3 4|5,6", Delimiter::Semicolon},
        {"a\tb\nc,d\ne,f", "a b|c,d|e,f", Delimiter::Tab},
        {"\"x\",y", "x y", Delimiter::Comma},
        {"\"a\"\"b\"", "a\"b", Delimiter::Comma},
        {"a\"b", "a\"b", Delimiter::Comma},
        {"\"abc", "abc", Delimiter::Comma},
        {"\"ab\"c", "abc", Delimiter::Comma},
        {"\"1,5\";2\n3;4", "1,5 2|3 4", Delimiter::Semicolon},
        {"\"a\"\tb", "\"a\" b", Delimiter::Tab},
        {"a,b,", "a b _", Delimiter::Comma},
        {" a , b", " a   b", Delimiter::Comma},
    };
    for (const Case& c : cases) {
        const auto set = parse_delimited(bytes_of(c.text));
        ASSERT_TRUE(set);
        EXPECT_EQ(shape(*set), c.rows) << c.text;
        EXPECT_EQ(std::get<sheet::TextOrigin>(set->origin).delimiter, c.delimiter) << c.text;
        EXPECT_EQ(set->sheets.at(0).name, "");
    }
    EXPECT_TRUE(parse_delimited(bytes_of(""))->sheets.at(0).rows.empty());
}

TEST(PlateText, NumbersAndKeys) {
    EXPECT_EQ(is_number(" 0.5 "), 0.5);
    EXPECT_EQ(is_number("1e3"), 1000);
    EXPECT_EQ(is_number("-1.5e-3"), -1.5e-3);
    EXPECT_EQ(is_number(".5"), 0.5);
    for (const char* no :
         {"inf", "nan", "NaN", "1e", ".", "", "1,5", "e5", "1e5e5", "--1", "1e999"}) {
        EXPECT_FALSE(is_number(no)) << no;
    }
    EXPECT_EQ(leading_number("Ex 485/20"), 485);
    EXPECT_EQ(leading_number("450.nm"), 450);
    EXPECT_EQ(leading_number("-5"), 5);
    EXPECT_FALSE(leading_number("1.2.3"));
    EXPECT_FALSE(leading_number("none"));

    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Date:", " "}, {"date", "x"}, {"Time", "1"}};
    EXPECT_FALSE(header_value(pairs, "date"));
    EXPECT_EQ(header_value(pairs, "TIME:"), "1");

    const std::vector<sheet::SheetRow> rows = {
        {sheet::TextCell{" Key:: "}, sheet::EmptyCell{}, sheet::TextCell{"=\"v\""}},
        {sheet::TextCell{"Plate: 1"}, sheet::TextCell{"Repeat: 2"}, sheet::TextCell{": x"}},
    };
    EXPECT_EQ(row_key_value(rows, 0), (std::pair<std::string, std::string>{"Key", "v"}));
    EXPECT_FALSE(row_key_value(rows, 5));
    EXPECT_EQ(colon_pairs(rows, 1),
              (std::vector<std::pair<std::string, std::string>>{{"Plate", "1"}, {"Repeat", "2"}}));
    EXPECT_EQ(squash_fields(rows, 1), "Plate: 1 Repeat: 2 : x");
}

} // namespace
} // namespace tarnwhistle::plate::text

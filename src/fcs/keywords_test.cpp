#include "fcs/keywords.hpp"

#include <gtest/gtest.h>

#include <string>
using namespace std::string_literals;
#include <vector>

namespace tarnwhistle::fcs::keywords {
namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct SplitCase {
    std::string segment;
    std::vector<std::pair<std::string, std::string>> entries;
    bool unterminated;
    std::vector<std::string> codes;
};

TEST(KeywordList, SplitsEscapesAndCountsMalformedSegments) {
    const std::vector<SplitCase> cases = {
        {"/$TOT/100/$PAR/2/", {{"$TOT", "100"}, {"$PAR", "2"}}, false, {}},
        {"/$TOT/100/$PAR/2", {{"$TOT", "100"}, {"$PAR", "2"}}, true, {"text_unterminated"}},
        {"/$FIL/a//b.fcs/", {{"$FIL", "a/b.fcs"}}, false, {}},
        {"/$FIL/a//", {{"$FIL", "a"}}, false, {}},
        {"/$A//$B/x/", {{"$A/$B", "x"}}, false, {}},
        {"//K1/V1/", {}, false, {"dangling_keyword", "empty_value"}},
        {"/$TOT/1/  \0\0"s, {{"$TOT", "1"}}, false, {}},
        {"/$tot/1/$TOT/2/", {{"$tot", "1"}, {"$TOT", "2"}}, false, {"duplicate_keyword"}},
        {"/K\x7f\x7f/v/", {{"K\x7f\x7f", "v"}}, false, {"nonprintable_keyword"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        const auto list = KeywordList::parse(bytes(c.segment), '/');
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& e : list.entries())
            entries.emplace_back(e.key, e.value);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(list.unterminated, c.unterminated);
        std::vector<core::Finding> findings;
        push_segment_findings(findings, list, "primary TEXT", 58);
        std::vector<std::string> codes;
        for (const auto& f : findings)
            codes.push_back(f.code);
        EXPECT_EQ(codes, c.codes);
    }
    const auto list = KeywordList::parse(bytes("/$tot/1/$TOT/2/"), '/');
    EXPECT_EQ(list.get("$Tot"), "2");
    const auto latin = KeywordList::parse(bytes("/K/\xC9t\xE9/"), '/');
    EXPECT_EQ(latin.entries()[0].value, "\u00C9t\u00E9");
    EXPECT_EQ(latin.non_utf8_count, 1u);
}

TEST(KeywordValues, ReadBitsFloatsListsAndTypes) {
    EXPECT_EQ(parse_bits(" 16 ").bits, 16u);
    EXPECT_EQ(parse_bits("*").kind, FieldBits::Kind::Free);
    EXPECT_EQ(parse_bits("+8").bits, 8u);
    for (const auto* bad : {"-8", "8.0", "4294967296", ""}) {
        EXPECT_EQ(parse_bits(std::string_view(bad)).kind, FieldBits::Kind::Invalid) << bad;
    }
    EXPECT_EQ(parse_finite("1.5E5"), 150000.0);
    EXPECT_EQ(parse_finite("inf"), std::nullopt);
    EXPECT_EQ(parse_finite("1e999"), std::nullopt);
    EXPECT_EQ(number_list("abc,4, 1"), (std::vector<double>{4, 1}));
    EXPECT_EQ(parse_datatype(" f "), DataType::F);
    EXPECT_EQ(parse_datatype("FF"), std::nullopt);
    EXPECT_EQ(parse_unsigned(" +00042 "), 42u);
    EXPECT_EQ(parse_unsigned("4 2"), std::nullopt);
}

} // namespace
} // namespace tarnwhistle::fcs::keywords

#include "core/json/parse.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::json {
namespace {

TEST(JsonParse, ValuesKeepTheirKindsAndOrder) {
    auto v = parse(" {\"b\": [1, -2, 3.5, true, null, \"x\"],\r\n\t\"a\": {}, \"c\": []} ");
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(to_text(*v), R"({"b":[1,-2,3.5,true,null,"x"],"a":{},"c":[]})");
    const Array& b = *v->as_object()->find("b")->as_array();
    EXPECT_EQ(b[0].kind(), ValueKind::UInt);
    EXPECT_EQ(b[1].kind(), ValueKind::Int);
    EXPECT_EQ(b[2].kind(), ValueKind::Float);
}

TEST(JsonParse, NumbersAreIntegersOnlyWithoutFractionOrExponent) {
    struct Case {
        const char* text;
        Value value;
        ValueKind kind;
    };
    const Case cases[] = {
        {"0", Value(0u), ValueKind::UInt},
        {"-0", Value(0), ValueKind::Int},
        {"1.0", Value(1.0), ValueKind::Float},
        {"1e2", Value(100.0), ValueKind::Float},
        {"1E+2", Value(100.0), ValueKind::Float},
        {"-0.0", Value(-0.0), ValueKind::Float},
        {"18446744073709551615", Value(UINT64_MAX), ValueKind::UInt},
        {"-9223372036854775808", Value(INT64_MIN), ValueKind::Int},
        // Beyond 64 bits an integer literal reads as the nearest float.
        {"18446744073709551616", Value(18446744073709551616.0), ValueKind::Float},
        {"-9223372036854775809", Value(-9223372036854775808.0), ValueKind::Float},
        {"123456789012345678901234567890", Value(1.2345678901234568e29), ValueKind::Float},
        // Below the smallest subnormal a float reads as zero of its sign.
        {"1e-400", Value(0.0), ValueKind::Float},
        {"0.0000000000000000000000000000000000001e-300", Value(0.0), ValueKind::Float},
        {"2.4703282292062328e-324", Value(5e-324), ValueKind::Float},
        {"1.7976931348623157e308", Value(1.7976931348623157e308), ValueKind::Float},
        {"1e-99999999999999999999", Value(0.0), ValueKind::Float},
        {"0e99999999999999999999", Value(0.0), ValueKind::Float},
    };
    for (const Case& c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().text();
        EXPECT_EQ(v->kind(), c.kind) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    auto neg_tiny = parse("-1e-400");
    ASSERT_TRUE(neg_tiny);
    EXPECT_TRUE(std::signbit(*neg_tiny->as_float()));
}

TEST(JsonParse, StringsDecodeEscapesAndKeepUtf8) {
    auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "a\u0000b", "é😀"])");
    ASSERT_TRUE(v) << v.error().text();
    const Array& a = *v->as_array();
    EXPECT_EQ(*a[0].as_string(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(*a[1].as_string(), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(*a[2].as_string(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(*a[3].as_string(), std::string("a\0b", 3));
    EXPECT_EQ(*a[4].as_string(), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonParse, MalformedInputsFailWithLineAndColumn) {
    struct Case {
        std::string text;
        const char* message;
        std::uint64_t line;
        std::uint64_t column;
    };
    const Case cases[] = {
        {"", "unexpected end of input", 1, 1},
        {"   ", "unexpected end of input", 1, 4},
        {"{\n  \"a\": 1\n  \"b\": 2\n}", "expected ',' or '}'", 3, 3},
        {"{\"a\" 1}", "expected ':'", 1, 6},
        {"{\"a\":1,}", "key must be a string", 1, 8},
        {"{a:1}", "key must be a string", 1, 2},
        {"[1,]", "expected value", 1, 4},
        {"[1 2]", "expected ',' or ']'", 1, 4},
        {"[1,\n2", "unexpected end of input", 2, 2},
        {"{\"a\":", "unexpected end of input", 1, 6},
        {"[1] x", "trailing characters", 1, 5},
        {"1 2", "trailing characters", 1, 3},
        {"{} {}", "trailing characters", 1, 4},
        {"01", "invalid number", 1, 2},
        {"-01", "invalid number", 1, 3},
        {"[-]", "invalid number", 1, 3},
        {"1.", "unexpected end of input", 1, 3},
        {"1.e3", "invalid number", 1, 3},
        {"1e", "unexpected end of input", 1, 3},
        {"1e+x", "invalid number", 1, 4},
        {".5", "expected value", 1, 1},
        {"+1", "expected value", 1, 1},
        {"1e400", "number out of range", 1, 1},
        {"[-1e400]", "number out of range", 1, 2},
        {"1e99999999999999999999", "number out of range", 1, 1},
        {"1" + std::string(400, '0'), "number out of range", 1, 1},
        {"tru", "unexpected end of input", 1, 4},
        {"nul1", "invalid literal", 1, 4},
        {"True", "expected value", 1, 1},
        {"NaN", "expected value", 1, 1},
        {"\"abc", "unexpected end of input", 1, 5},
        {"\"a\tb\"", "control character in string", 1, 3},
        {"\"a\nb\"", "control character in string", 1, 3},
        {"\"\\x\"", "invalid escape", 1, 2},
        {"\"\\u12g4\"", "invalid \\u escape", 1, 2},
        {"\"\\u12", "unexpected end of input", 1, 6},
        {"\"ab\\ud800\"", "lone surrogate in \\u escape", 1, 4},
        {"\"\\ud800\\u0041\"", "lone surrogate in \\u escape", 1, 2},
        {"\"\\udc00\\ud800\"", "lone surrogate in \\u escape", 1, 2},
        {"\"\xC3\"", "invalid UTF-8 in string", 1, 2},
        {"\"a\xC0\xAF\"", "invalid UTF-8 in string", 1, 3},        // overlong '/'
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string", 1, 2},     // encoded surrogate
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string", 1, 2}, // above U+10FFFF
        {"\"\xFF\"", "invalid UTF-8 in string", 1, 2},
        {"\xEF\xBB\xBF{}", "expected value", 1, 1}, // a byte order mark is no whitespace
        {"{\"k\":1,\"k\":2}", "duplicate key `k`", 1, 8},
        {"[\n\n   {\"a\":[], \"b\":0, \"a\":1}]", "duplicate key `a`", 3, 20},
    };
    for (const Case& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().message, c.message) << c.text;
        EXPECT_EQ(v.error().position, (Position{c.line, c.column}))
            << c.text << " → " << v.error().text();
    }
    EXPECT_EQ(parse("[1 2]").error().text(), "expected ',' or ']' at line 1 column 4");
}

TEST(JsonParse, DuplicateKeysFoundInLargeObjectsAndOnlyWithinOneObject) {
    std::string text = "{";
    for (int i = 0; i < 1000; ++i)
        text += "\"key" + std::to_string(i) + "\":{\"x\":1},";
    text += "\"key500\":0}";
    auto v = parse(text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "duplicate key `key500`");
    EXPECT_EQ(v.error().position.column, text.size() - 10);

    text.resize(text.size() - 12); // drop the repeated member and the comma before it
    text += "}";
    auto ok = parse(text); // every nested object repeats "x", each once
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->as_object()->size(), 1000u);
    EXPECT_EQ(to_text(*ok), text);
}

std::string nested(std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i)
        s += i % 2 ? "{\"k\":" : "[";
    if (depth % 2 == 0) s += "0"; // the innermost object needs a value
    for (std::size_t i = depth; i-- > 0;)
        s += i % 2 ? "}" : "]";
    return s;
}

TEST(JsonParse, NestingCappedAt128) {
    auto ok = parse(nested(kMaxDepth));
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(to_text(*ok), nested(kMaxDepth));
    auto deep = parse(nested(kMaxDepth + 1));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "nesting deeper than 128");
    // 64 openers {"k": and 64 [ stand before the 129th.
    EXPECT_EQ(deep.error().position, (Position{1, 64 * 5 + 64 + 1}));
    // Depth costs no stack: a megabyte of brackets fails at the cap, quickly.
    auto huge = parse(std::string(1 << 20, '['));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().position.column, kMaxDepth + 1);
}

TEST(JsonReader, TokensWithPositionsAndSkippedValues) {
    const std::string text =
        "{\"skip\": [1, {\"a\": [[]]}, \"s\"],\n \"keep\": \"v\\n\", \"n\": -3}";
    Reader r(text);
    std::vector<std::string> seen;
    auto t = r.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, TokenKind::BeginObject);
    t = r.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, TokenKind::Key);
    EXPECT_EQ(t->text, "skip");
    ASSERT_TRUE(r.skip_value());
    EXPECT_EQ(r.depth(), 1u);
    t = r.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "keep");
    EXPECT_EQ(t->position, (Position{2, 2}));
    t = r.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, TokenKind::String);
    EXPECT_EQ(t->text, "v\n");
    EXPECT_EQ(t->position, (Position{2, 10}));
    t = r.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "n");
    t = r.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, TokenKind::Int);
    EXPECT_EQ(t->i, -3);
    t = r.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, TokenKind::EndObject);
    t = r.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, TokenKind::End);

    // An error sticks: later calls answer it again.
    Reader bad("[1,,2]");
    ASSERT_TRUE(bad.next());
    ASSERT_TRUE(bad.next());
    const auto e1 = bad.next();
    const auto e2 = bad.next();
    ASSERT_FALSE(e1);
    ASSERT_FALSE(e2);
    EXPECT_EQ(e2.error().text(), "expected value at line 1 column 4");
}

TEST(JsonParse, MangledTextsFailCleanlyOrReadBackTheSame) {
    // Byte mutations of a document that touches every token kind: each parse either fails with
    // a message or gives a value whose text parses again to the same value.
    const std::string base =
        R"({"a":[1,-2,3.5e-7,true,false,null],"s":"x\u00e9\ud83d\ude00\n","o":{"k":{}},"n":-0.0})";
    const char bytes[] = "{}[]\",:\\-+.eE0123456789 \nutfnl\x01\x7f\xC3\xA9\xF0\xED";
    std::mt19937 rng(7);
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % text.size();
            const char b = bytes[rng() % (sizeof bytes - 1)];
            switch (rng() % 3) {
            case 0:
                text[at] = b;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), b);
                break;
            default:
                text.erase(at, 1);
                break;
            }
        }
        auto v = parse(text);
        if (!v) {
            EXPECT_FALSE(v.error().message.empty());
            EXPECT_GE(v.error().position.column, 1u);
            continue;
        }
        ++parsed;
        auto again = parse(to_text(*v));
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(*again, *v) << text;
    }
    EXPECT_GT(parsed, 0);
}

} // namespace
} // namespace tarnwhistle::core::json

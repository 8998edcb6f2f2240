#include "core/json/value.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::json {
namespace {

std::vector<std::string> keys(const Object& o) {
    std::vector<std::string> k;
    for (const Member& m : o)
        k.push_back(m.key);
    return k;
}

TEST(JsonObject, EraseMovesTheLastMemberIntoTheGap) {
    Object o;
    for (const char* k : {"a", "b", "c", "d", "e"})
        o.set(k, Value(k));
    EXPECT_TRUE(o.erase("b"));
    EXPECT_EQ(keys(o), (std::vector<std::string>{"a", "e", "c", "d"}));
    EXPECT_EQ(*o.find("e")->as_string(), "e"); // the moved member keeps its value
    EXPECT_TRUE(o.erase("d"));                 // the last member: nothing moves
    EXPECT_EQ(keys(o), (std::vector<std::string>{"a", "e", "c"}));
    EXPECT_TRUE(o.erase("a"));
    EXPECT_EQ(keys(o), (std::vector<std::string>{"c", "e"}));
    EXPECT_FALSE(o.erase("zz"));
    EXPECT_TRUE(o.erase("c"));
    EXPECT_TRUE(o.erase("e"));
    EXPECT_TRUE(o.empty());
}

TEST(JsonObject, SetReplacesInPlaceAndAppendsNewKeys) {
    Object o;
    o.set("x", 1);
    o.set("y", 2);
    o.set("x", "again");
    EXPECT_EQ(keys(o), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(*o.find("x")->as_string(), "again");
    EXPECT_EQ(o.find("nope"), nullptr);
}

TEST(JsonKeys, AscendingUnsignedByteOrder) {
    EXPECT_TRUE(key_less("B", "a"));
    EXPECT_TRUE(key_less("a", "ab"));
    EXPECT_TRUE(key_less("", "a"));
    EXPECT_FALSE(key_less("a", "a"));
    // Bytes above 0x7F sort after ASCII, as unsigned bytes do (a signed char would put é first).
    EXPECT_TRUE(key_less("z", "\xC3\xA9"));

    SortedMap map;
    for (const char* k : {"b", "\xC3\xA9", "B", "a", "ab"})
        map.emplace(k, Value());
    std::vector<std::string> order;
    for (const auto& [k, v] : map)
        order.push_back(k);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));

    Object o;
    for (const char* k : {"b", "\xC3\xA9", "B", "a"})
        o.set(k, Value());
    o.sort_by_key();
    EXPECT_EQ(keys(o), (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
}

TEST(JsonValue, KindsAndNumericAccess) {
    EXPECT_EQ(Value().kind(), ValueKind::Null);
    EXPECT_EQ(Value(true).kind(), ValueKind::Bool);
    EXPECT_EQ(Value(-3).kind(), ValueKind::Int);
    EXPECT_EQ(Value(3u).kind(), ValueKind::UInt);
    EXPECT_EQ(Value(3.0).kind(), ValueKind::Float);
    EXPECT_EQ(Value("t").kind(), ValueKind::String);

    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    EXPECT_TRUE(Value(7).get_u64(u));
    EXPECT_EQ(u, 7u);
    EXPECT_FALSE(Value(-7).get_u64(u));
    EXPECT_FALSE(Value(7.0).get_u64(u)); // a whole float is still no integer
    EXPECT_FALSE(Value(UINT64_MAX).get_i64(i));
    EXPECT_TRUE(Value(UINT64_MAX).get_f64(f));
    EXPECT_EQ(f, 18446744073709551616.0);

    EXPECT_EQ(Value(5), Value(5u));
    EXPECT_NE(Value(5), Value(5.0));
    EXPECT_NE(Value(-1), Value(UINT64_MAX));
    EXPECT_NE(Value(true), Value(1));
}

} // namespace
} // namespace tarnwhistle::core::json

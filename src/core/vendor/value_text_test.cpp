#include "core/vendor/value_text.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::vendor {
namespace {

TEST(ValueText, EachKindOfValue) {
    json::Object obj;
    obj.set("k", json::Value(1));
    const json::Value mixed(
        json::Array{json::Value("a"), json::Value(), json::Value(2), json::Value(obj)});
    EXPECT_EQ(value_text(mixed), "a+2");
    EXPECT_EQ(value_text(json::Value(json::Array{})), std::nullopt);
    EXPECT_EQ(value_text(json::Value(json::Array{json::Value(), json::Value(obj)})), std::nullopt);
    EXPECT_EQ(value_text(json::Value(false)), "false");
    EXPECT_EQ(value_text(json::Value(true)), "true");
    EXPECT_EQ(value_text(json::Value(-4)), "-4");
    EXPECT_EQ(value_text(json::Value(1.5)), "1.5");
    EXPECT_EQ(value_text(json::Value("")), "");
    EXPECT_EQ(value_text(json::Value()), std::nullopt);
    EXPECT_EQ(value_text(json::Value(obj)), std::nullopt);
    // Nested arrays give their own joined text.
    const json::Value nested(
        json::Array{json::Value("x"), json::Value(json::Array{json::Value(1), json::Value(2)})});
    EXPECT_EQ(value_text(nested), "x+1+2");
    EXPECT_EQ(collect_texts(*mixed.as_array()), (std::vector<std::string>{"a", "2"}));
}

} // namespace
} // namespace tarnwhistle::core::vendor

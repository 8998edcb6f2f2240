#include "core/units/quantity.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnwhistle::core::units {
namespace {

using std::nullopt;

TEST(Quantity, WholeNumbersBelow1e15BecomeIntegers) {
    struct Case {
        double value;
        JsonValue want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.0, std::int64_t{2}},
        {2.5, 2.5},
        {-3.0, std::int64_t{-3}},
        {-0.0, std::int64_t{0}},
        {999'999'999'999'999.0, std::int64_t{999'999'999'999'999}},
        {-999'999'999'999'999.0, std::int64_t{-999'999'999'999'999}},
        {1e15, 1e15},
        {-1e15, -1e15},
        {1e300, 1e300},
        {5e-324, 5e-324},
        {nan, nullptr},
        {inf, nullptr},
        {-inf, nullptr},
    };
    for (const auto& c : cases) {
        const Quantity q = quantity("s", c.value);
        EXPECT_EQ(q.value, c.want) << c.value;
        EXPECT_EQ(q.ucum, "s");
    }
}

TEST(Quantity, UcumCodeFromTheExactSpelling) {
    struct Case {
        const char* unit;
        std::optional<std::string> ucum;
    };
    const Case cases[] = {
        {"\u00B5m", "um"},
        {"cm\u207B\u00B9", "/cm"},
        {"1/cm", "/cm"},
        {"\u00B0C", "Cel"},
        {"\u00B0", "deg"},
        {"\u00C5", "Ao"},
        {"V\u00B7s/cm\u00B2", "V.s/cm2"},
        {"A\u00B7h/g", "A.h/g"},
        {"\u03A9", "Ohm"},
        {"mM", "mmol/L"},
        {"m/z", "{m/z}"},
        {"%", "%"},
        {"N", "N"},
        {"um", nullopt},
        {"\u03BCm", nullopt}, // Greek mu, not the micro sign
        {"micrometer", nullopt},
        {"S", nullopt},
        {"ml", nullopt},
        {"\u00B5m ", nullopt},
        {"", nullopt},
    };
    for (const auto& c : cases) {
        const Quantity q = quantity(c.unit, 2.0);
        EXPECT_EQ(q.ucum, c.ucum) << c.unit;
        EXPECT_EQ(q.unit, c.unit);
        EXPECT_EQ(q.value, JsonValue(std::int64_t{2}));
    }
    const Quantity q = quantity("\u00B5m", 2.5);
    EXPECT_EQ(q.value, JsonValue(2.5));
    EXPECT_EQ(q.unit, "\u00B5m");
    EXPECT_EQ(q.ucum, "um");
}

} // namespace
} // namespace tarnwhistle::core::units

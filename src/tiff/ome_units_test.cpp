#include "tiff/ome_units.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace tarnwhistle::tiff {
namespace {

struct UnitCase {
    std::optional<std::string_view> unit;
    std::optional<double> factor;
};

TEST(OmeUnits, LengthFactorsToMicrometres) {
    const UnitCase cases[] = {
        {std::nullopt, 1.0},
        {"m", 1e6},
        {"meter", 1e6},
        {"metre", 1e6},
        {"km", 1e9},
        {"dm", 1e5},
        {"cm", 1e4},
        {"centimeter", 1e4},
        {"mm", 1e3},
        {"millimeter", 1e3},
        {"um", 1.0},
        {"micron", 1.0},
        {"microns", 1.0},
        {"micrometer", 1.0},
        {"micrometre", 1.0},
        {"\xC2\xB5m", 1.0},
        {"\xCE\xBCm", 1.0},
        {" \xC2\xB5m\t", 1.0},
        {"nm", 1e-3},
        {"nanometer", 1e-3},
        {"pm", 1e-6},
        {"angstrom", 1e-4},
        {"\xC3\x85", 1e-4},
        {"\xE2\x84\xAB", 1e-4},
        {"in", 25400.0},
        {"inch", 25400.0},
        {"ft", 304800.0},
        // Complete set: no other spellings, no letter-case folding, empty is not a unit.
        {"", std::nullopt},
        {"NM", std::nullopt},
        {"Um", std::nullopt},
        {"millimetre", std::nullopt},
        {"nanometre", std::nullopt},
        {"mil", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(length_unit_scale(c.unit), c.factor) << c.unit.value_or("<none>");
}

TEST(OmeUnits, TimeFactorsToSeconds) {
    const UnitCase cases[] = {
        {std::nullopt, 1.0},    {"s", 1.0},
        {"sec", 1.0},           {"second", 1.0},
        {"seconds", 1.0},       {"min", 60.0},
        {"h", 3600.0},          {"d", 86400.0},
        {"ms", 1e-3},           {"us", 1e-6},
        {"\xC2\xB5s", 1e-6},    {"\xCE\xBCs", 1e-6},
        {"ns", 1e-9},           {"ps", 1e-12},
        {"", std::nullopt},     {"S", std::nullopt},
        {"hour", std::nullopt}, {"minutes", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_unit_scale(c.unit), c.factor) << c.unit.value_or("<none>");
}

} // namespace
} // namespace tarnwhistle::tiff

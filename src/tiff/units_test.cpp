#include "tiff/units.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "tiff/units_metamorph.hpp"

namespace tarnwhistle::tiff {
namespace {

TEST(FlavorUnits, ParseLengthUnit) {
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {" \xC2\xB5m ", 1.0}, {"UM", 1.0},         {"Microns", 1.0},  {"micron", 1.0},
        {"\xCE\xBCm", 1.0},   {"micrometer", 1.0}, {"cm", 1e4},       {"M", 1e6},
        {"MM", 1e3},          {"Millimeter", 1e3}, {"nm", 1e-3},      {"nanometer", 1e-3},
        {"centimeter", {}},   {"meter", {}},       {"decimeter", {}}, {"kilometer", {}},
        {"micrometre", {}},   {"millimetre", {}},  {"", {}},          {"  ", {}},
        {"pixel", {}},
    };
    for (const auto& [text, factor] : cases)
        EXPECT_EQ(flavors::parse_length_unit(text), factor) << text;
}

TEST(MetaMorph, StkPlaneAxis) {
    StkMetadata stk;
    stk.plane_count = 5;
    const auto second_apart = [] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> times;
        for (std::uint32_t i = 0; i < 5; ++i)
            times.emplace_back(2460000, 1000 * i);
        return times;
    };
    stk.creation_times = second_apart();
    EXPECT_EQ(metamorph::stk_plane_axis(stk), "T");
    stk.z_distances.assign(5, 0.5);
    EXPECT_EQ(metamorph::stk_plane_axis(stk), "Z"); // distances decide whatever the times
    stk.z_distances = {0.5, NAN, 0.5, 0.5, 0.5};
    EXPECT_EQ(metamorph::stk_plane_axis(stk), "Z");
    stk.z_distances = {0.5, 0.0, 0.5, 0.5, 0.5};
    EXPECT_EQ(metamorph::stk_plane_axis(stk), "T");
    stk.creation_times[3] = stk.creation_times[2];
    EXPECT_EQ(metamorph::stk_plane_axis(stk), "Z");
    // Across midnight: the next day at 0 ms is one second after 86,399,000 ms.
    stk.creation_times = {{10, 86399000}, {11, 0}};
    EXPECT_EQ(metamorph::stk_plane_axis(stk), "T");
    stk.creation_times.resize(1);
    EXPECT_EQ(metamorph::stk_plane_axis(stk), "Z");
    stk.creation_times = second_apart();
    stk.plane_count = 1;
    EXPECT_EQ(metamorph::stk_plane_axis(stk), "Z");
}

TEST(MetaMorph, StkVendorMap) {
    StkMetadata stk;
    stk.plane_count = 3;
    const auto bare = metamorph::stk_vendor_map(stk);
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0].key, "plane_count");
    EXPECT_EQ(bare[0].value, core::json::Value(3u));
    EXPECT_EQ(bare[1].key, "calibrated");
    EXPECT_EQ(bare[1].value, core::json::Value(false));

    stk.calibrated = true;
    stk.plane_text = "text";
    stk.exposure_ms = 12.5;
    stk.wavelengths = {488.0, 561.0};
    stk.name = "stack";
    stk.y_calibration = INFINITY;
    stk.x_calibration = 0.1;
    stk.calibration_units = "um";
    const auto full = metamorph::stk_vendor_map(stk);
    const char* keys[] = {"plane_count",   "calibrated",    "calibration_units",
                          "x_calibration", "y_calibration", "name",
                          "wavelength_nm", "exposure_ms",   "plane_text"};
    ASSERT_EQ(full.size(), std::size(keys));
    for (std::size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ(full[i].key, keys[i]);
    EXPECT_TRUE(full[4].value.is_null());
    EXPECT_EQ(full[6].value, core::json::Value(488.0));
}

} // namespace
} // namespace tarnwhistle::tiff

#include "core/info/finish_image.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/info/values.hpp"

namespace tarnwhistle::core::info {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(FinishImage, NewImageDefaults) {
    const ImageInfo im = finish_image(new_image(3, 640, 480, PixelType::Uint16));
    EXPECT_EQ(im.index, 3u);
    EXPECT_EQ(im.plane_count, 1u);
    EXPECT_EQ(im.dimension_order, "XYCZT");
    EXPECT_EQ(im.physical_size.unit, "\u00B5m");
    EXPECT_FALSE(im.physical_size.x);
    EXPECT_EQ(im.pyramid_levels, 1u);
    EXPECT_EQ(im.samples_per_pixel, 1u);
}

TEST(FinishImage, PlaneCountSaturates) {
    ImageInfo im = new_image(0, 1, 1, PixelType::Uint8);
    im.size_z = im.size_c = im.size_t = 4294967295u;
    EXPECT_EQ(finish_image(im).plane_count, 18446744073709551615u);
    im.size_z = 0;
    EXPECT_EQ(finish_image(im).plane_count, 0u);
    im.size_z = 2;
    im.size_c = 3;
    im.size_t = 5;
    im.samples_per_pixel = 3;
    im.plane_count = 99;
    EXPECT_EQ(finish_image(im).plane_count, 30u);
}

TEST(FinishImage, ChannelsBandsAndModes) {
    ImageInfo im = new_image(0, 1, 1, PixelType::Uint8);
    ChannelInfo reversed;
    reversed.emission_range_nm = std::pair{520.0, 480.0};
    reversed.emission_band_end_nm = 1;
    ChannelInfo nan_range;
    nan_range.emission_range_nm = std::pair{500.0, kNan};
    ChannelInfo own_start;
    own_start.emission_range_nm = std::pair{500.0, 600.0};
    own_start.emission_band_start_nm = 505;
    own_start.emission_band_end_nm = 595;
    ChannelInfo huge;
    huge.emission_range_nm = std::pair{1.7e308, 1.7e308};
    ChannelInfo confocal;
    confocal.acquisition_mode = "  laserscanningconfocalmicroscopy ";
    ChannelInfo plain;
    plain.acquisition_mode = "Confocal";
    ChannelInfo blank;
    blank.acquisition_mode = "   ";
    im.channels = {reversed, nan_range, own_start, huge, confocal, plain, blank};
    const ImageInfo done = finish_image(im);
    const auto& c = done.channels;
    EXPECT_EQ(c[0].emission_band_start_nm, 480.0);
    EXPECT_EQ(c[0].emission_band_end_nm, 520.0);
    EXPECT_EQ(c[0].emission_band_center_nm, 500.0);
    EXPECT_FALSE(c[1].emission_band_start_nm);
    EXPECT_EQ(c[2].emission_band_end_nm, 595.0);
    EXPECT_FALSE(c[2].emission_band_center_nm);
    EXPECT_EQ(c[3].emission_band_center_nm, 1.7e308);
    EXPECT_EQ(c[4].acquisition_mode, "Laser Scanning Confocal");
    EXPECT_EQ(c[5].acquisition_mode, "Confocal");
    EXPECT_FALSE(c[6].acquisition_mode);
}

TEST(FinishImage, RoundsPhysicalFactsAndTidiesTexts) {
    struct Case {
        double in;
        double want;
    };
    const Case cases[] = {
        {0.32499999999999996, 0.325},
        {2.0 / 3.0, 0.666666666666667},
        {0.30000000000000004, 0.3},
        {6.450000000000002e-8, 6.45e-8},
        {123456.78901234567, 123456.789012346},
        {1e-15, 1e-15},
        {-0.30000000000000004, -0.3},
        {0.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_15_digits(c.in), c.want) << c.in;
    EXPECT_TRUE(std::signbit(round_15_digits(-0.0)));
    EXPECT_EQ(round_15_digits(kInf), kInf);
    EXPECT_TRUE(std::isnan(round_15_digits(kNan)));

    ImageInfo im = new_image(0, 1, 1, PixelType::Uint8);
    im.physical_size.x = 0.30000000000000004;
    im.time_increment_s = 0.1 + 0.2;
    im.objective = ObjectiveInfo{"  Plan Apo ", 63.00000000000001, 1.4000000000000001, " OIL "};
    im.instrument = InstrumentInfo{" ", "\t", std::string("LAS X"), std::nullopt, " d "};
    const ImageInfo done = finish_image(im);
    EXPECT_EQ(done.physical_size.x, 0.3);
    EXPECT_EQ(done.time_increment_s, 0.3);
    EXPECT_EQ(done.objective->model, "Plan Apo");
    EXPECT_EQ(done.objective->nominal_magnification, 63.0);
    EXPECT_EQ(done.objective->lens_na, 1.4);
    EXPECT_EQ(done.objective->immersion, "Oil");
    EXPECT_FALSE(done.instrument->manufacturer);
    EXPECT_FALSE(done.instrument->model);
    EXPECT_EQ(done.instrument->software, "LAS X");
    EXPECT_EQ(done.instrument->detector, "d");

    // Completing a completed record changes nothing.
    const ImageInfo again = finish_image(done);
    EXPECT_EQ(again.physical_size.x, done.physical_size.x);
    EXPECT_EQ(again.objective->immersion, done.objective->immersion);

    struct Immersion {
        const char* in;
        std::optional<std::string> want;
    };
    const Immersion immersions[] = {
        {"Glycerine", "Glycerol"}, {"dry", "Air"},     {"WaterDipping", "WaterDipping"},
        {"\u00D6l", "\u00D6l"},    {"", std::nullopt}, {" multi ", "Multi"},
    };
    for (const Immersion& c : immersions) {
        ImageInfo with = new_image(0, 1, 1, PixelType::Uint8);
        with.objective = ObjectiveInfo{std::nullopt, std::nullopt, std::nullopt, c.in};
        EXPECT_EQ(finish_image(with).objective->immersion, c.want) << c.in;
    }
    EXPECT_EQ(tidy_text(std::nullopt), std::nullopt);
    EXPECT_EQ(tidy_text(" a\u00A0"), "a");
}

TEST(InfoValues, NumbersAndPhysicalSizes) {
    EXPECT_EQ(json_number(1.5), JsonValue(1.5));
    EXPECT_TRUE(json_number(kNan).is_null());
    EXPECT_TRUE(json_number(-kInf).is_null());
    const PhysicalSize p = physical_size_um(0.5, -1.0, kNan);
    EXPECT_EQ(p.x, 0.5);
    EXPECT_FALSE(p.y);
    EXPECT_FALSE(p.z);
    EXPECT_EQ(p.unit, "\u00B5m");
    EXPECT_EQ(physical_size_um(std::nullopt, 5e-324, 0.0).y, 5e-324);
    EXPECT_FALSE(physical_size_um(std::nullopt, 5e-324, 0.0).z);
}

} // namespace
} // namespace tarnwhistle::core::info

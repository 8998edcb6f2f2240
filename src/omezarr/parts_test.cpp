// The pieces of the export one by one: sample planes, the plan's choices and refusals, and the
// NGFF and omero attributes.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/plate/plate_summary.hpp"
#include "ometiff/export_test_support.hpp"
#include "omezarr/ngff.hpp"
#include "omezarr/pixels.hpp"
#include "omezarr/plan.hpp"

namespace tarnwhistle::omezarr {
namespace {

using ometiff::testing::synthetic_image;
using ometiff::testing::SyntheticDataset;

std::vector<std::uint8_t> bytes_of(const core::Bytes& b) {
    return {b.data(), b.data() + b.size()};
}

template <class T> std::vector<std::uint8_t> raw(std::initializer_list<T> values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TEST(SamplePlanes, SplitJoinAndRanges) {
    const std::vector<std::uint8_t> seven{1, 2, 3, 4, 5, 6, 7};
    const auto one = pixels::split_samples(seven, 0, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(bytes_of(one[0]), seven);
    const auto three = pixels::split_samples(seven, 3, 1);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(bytes_of(three[0]), (std::vector<std::uint8_t>{1, 4}));
    EXPECT_EQ(bytes_of(three[2]), (std::vector<std::uint8_t>{3, 6}));
    std::vector<core::Bytes> uneven;
    uneven.push_back(*core::Bytes::copy_of(std::vector<std::uint8_t>(4, 1)));
    uneven.push_back(*core::Bytes::copy_of(std::vector<std::uint8_t>(6, 2)));
    uneven.push_back(*core::Bytes::copy_of(std::vector<std::uint8_t>(6, 3)));
    EXPECT_EQ(pixels::join_samples(uneven, 2).size(), 12u);
    // Many pieces: 1000 × 1000 RGB uint16 round-trips.
    std::vector<std::uint8_t> big(1000 * 1000 * 3 * 2);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    const auto split = pixels::split_samples(big, 3, 2);
    EXPECT_EQ(bytes_of(pixels::join_samples(split, 2)), big);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> plane;
        core::PixelType type;
        double min, max;
    };
    const Case cases[] = {
        {"float with NaN", raw<float>({float(nan), 1.5f, -2.0f}), core::PixelType::Float, -2, 1.5},
        {"all NaN", raw<float>({float(nan)}), core::PixelType::Float, inf, -inf},
        {"empty", {}, core::PixelType::Uint8, inf, -inf},
        {"int64", raw<std::int64_t>({5}), core::PixelType::Int64, inf, -inf},
        {"int8 0xFF", {0xFF}, core::PixelType::Int8, -1, -1},
        {"uint8 0xFF", {0xFF}, core::PixelType::Uint8, 255, 255},
        {"float +inf", raw<float>({1.0f, float(inf)}), core::PixelType::Float, 1, inf},
    };
    for (const auto& c : cases) {
        const auto r = pixels::sample_range(c.plane, c.type);
        EXPECT_EQ(r.min, c.min) << c.what;
        EXPECT_EQ(r.max, c.max) << c.what;
    }
}

core::Result<lib::ExportPlan> plan_of(const std::vector<core::ImageInfo>& images,
                                      const ExportOptions& options,
                                      std::optional<core::PlateSummary> plate = std::nullopt) {
    static core::FileInfo info;
    info.images = images;
    SyntheticDataset data("in", images);
    return lib::build_plan(info, plate, data, options);
}

TEST(ExportPlan, LevelSizesFollowTheModeAndCount) {
    struct Case {
        std::uint32_t w, h;
        PyramidMode mode;
        std::optional<std::uint32_t> levels;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    };
    const Case cases[] = {
        {3000, 1000, PyramidMode::Auto, {}, {{3000, 1000}, {1500, 500}, {750, 250}}},
        {3000,
         1000,
         PyramidMode::Mean,
         5,
         {{3000, 1000}, {1500, 500}, {750, 250}, {375, 125}, {188, 63}}},
        {3000, 1000, PyramidMode::None, {}, {{3000, 1000}}},
        {1, 1, PyramidMode::Auto, 4, {{1, 1}}},
        {1001, 3, PyramidMode::Auto, 3, {{1001, 3}, {501, 2}, {251, 1}}},
    };
    for (const auto& c : cases) {
        ExportOptions o;
        o.pyramid = c.mode;
        o.levels = c.levels;
        auto plan = plan_of({synthetic_image(0, c.w, c.h, 1, 1, 1, core::PixelType::Uint8)}, o);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->images[0].level_sizes, c.sizes) << c.w << "x" << c.h;
        EXPECT_EQ(plan->images[0].path, "/");
    }
    EXPECT_EQ(lib::selected_indices(std::vector<std::uint32_t>{5, 1, 1, 9}, 0, 6),
              (std::vector<std::uint32_t>{1, 5}));
}

TEST(ExportPlan, PyramidWriterTakesRegionsLevelsSourcePyramidsAndLargePlanes) {
    auto image = synthetic_image(0, 8192, 8192, 1, 1, 1, core::PixelType::Uint32); // 256 MiB
    ExportOptions none;
    EXPECT_FALSE(lib::needs_pyramid_writer(image, none));
    auto bigger = synthetic_image(0, 268'435'457, 1, 1, 1, 1, core::PixelType::Uint8);
    EXPECT_TRUE(lib::needs_pyramid_writer(bigger, none));
    ExportOptions region;
    region.region = core::Region{0, 0, 1, 1};
    EXPECT_TRUE(lib::needs_pyramid_writer(image, region));
    ExportOptions level;
    level.level = 1;
    EXPECT_TRUE(lib::needs_pyramid_writer(image, level));
    auto stored = synthetic_image(0, 64, 64, 1, 1, 1, core::PixelType::Uint8);
    stored.resolution_levels.resize(2);
    EXPECT_TRUE(lib::needs_pyramid_writer(stored, none));
    ExportOptions mean;
    mean.pyramid = PyramidMode::Mean;
    EXPECT_FALSE(lib::needs_pyramid_writer(stored, mean));
}

TEST(ExportPlan, RefusesImpossibleImagesAndIncompletePlates) {
    auto huge = synthetic_image(0, 4, 4, 4, 4096, 1025, core::PixelType::Uint8);
    auto refused = plan_of({huge}, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(core::error::display_error(refused.error()),
              "ome-zarr: unsupported feature: an image declaring 4 x 4096 x 1025 = 16793600 "
              "planes");
    auto fits = synthetic_image(0, 1, 1, 1, 4096, 4096, core::PixelType::Uint8);
    fits.channels.clear();
    ExportOptions one_plane;
    one_plane.select = {"z=0", "t=0"};
    EXPECT_TRUE(plan_of({fits}, one_plane).has_value());

    for (const std::size_t n : {std::size_t{6}, std::size_t{7}}) {
        std::vector<core::ImageInfo> images;
        for (std::uint32_t i = 0; i < n; ++i) {
            auto im = synthetic_image(i, 2, 2, 1, 1, 1, core::PixelType::Uint8);
            im.plane_count = 1;
            im.extra["planes_missing"] = core::JsonValue(1);
            images.push_back(im);
        }
        auto plan = plan_of(images, {});
        ASSERT_FALSE(plan.has_value());
        const std::string text = core::error::display_error(plan.error());
        EXPECT_EQ(text.find(", ...") != std::string::npos, n == 7) << text;
        ExportOptions skip;
        skip.skip_incomplete = true;
        auto skipped = plan_of(images, skip);
        ASSERT_FALSE(skipped.has_value());
        EXPECT_EQ(core::error::display_error(skipped.error()),
                  fmt::format("usage error: every selected image has missing plane files ({} "
                              "skipped); nothing to export",
                              n));
    }
}

TEST(ExportPlan, WellsBecomePlatePathsOnlyWhenPlain) {
    auto image = [](std::uint32_t i) {
        return synthetic_image(i, 2, 2, 1, 1, 1, core::PixelType::Uint8);
    };
    auto plate_of = [](std::vector<std::pair<const char*, std::vector<std::uint32_t>>> wells) {
        core::PlateSummary p;
        for (auto& [name, images] : wells) {
            const auto rc = core::plate::parse_well_name(name);
            core::PlateWell w;
            // The reader's row text as it gave it: "A/" stands for a reader that lets a
            // separator through.
            w.row = std::string(name).substr(0, std::string(name).find_first_of("0123456789"));
            w.column = rc ? rc->second + 1 : 1;
            w.row_index = rc ? rc->first : 0;
            w.column_index = rc ? rc->second : 0;
            w.images = images;
            p.wells.push_back(w);
        }
        return p;
    };
    auto plan =
        plan_of({image(0), image(1), image(2)}, {}, plate_of({{"B3", {0, 1}}, {"C1", {2}}}));
    ASSERT_TRUE(plan.has_value());
    std::vector<std::string> paths;
    for (const auto& e : plan->images)
        paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/B/3/0", "/B/3/1", "/C/1/0"}));
    EXPECT_TRUE(plan->plate);
    ExportOptions only;
    only.image = 1;
    auto single =
        plan_of({image(0), image(1), image(2)}, only, plate_of({{"B3", {0, 1}}, {"C1", {2}}}));
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->images[0].path, "/");
    EXPECT_FALSE(single->plate);
    for (const char* bad : {"A/1", "..1"}) {
        auto refused = plan_of({image(0)}, {}, plate_of({{bad, {0}}}));
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(core::error::display_error(refused.error()).rfind("plate export: bad well", 0),
                  0u)
            << bad;
    }
    ExportOptions wells;
    wells.wells = {"D4"};
    auto unknown = plan_of({image(0)}, wells, plate_of({{"B3", {0}}}));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(core::error::display_error(unknown.error()),
              "usage error: well 'D4' was not imaged on this plate");
}

std::string text(const core::json::Value& v) {
    return core::json::to_text(v);
}

TEST(NgffAttributes, OmeroChannelsWindowsAndColours) {
    auto image = synthetic_image(0, 4, 4, 1, 1, 1, core::PixelType::Uint16);
    image.channels[0].name = "DAPI";
    image.channels[0].color = "  #0000ff ";
    const pixels::ChannelRange r{12, 4000};
    EXPECT_EQ(text(ngff::omero(image, std::vector<std::uint32_t>{0}, std::span(&r, 1), 0)),
              R"({"channels":[{"active":true,"coefficient":1,"color":"0000FF","family":"linear",)"
              R"("inverted":false,"label":"DAPI","window":{"start":12,"end":4000,"min":0,)"
              R"("max":65535}}],"rdefs":{"defaultT":0,"defaultZ":0,"model":"greyscale"}})");
    image.channels[0].color = "blue";
    EXPECT_NE(text(ngff::omero(image, std::vector<std::uint32_t>{0}, std::span(&r, 1), 0))
                  .find(R"("color":"FFFFFF")"),
              std::string::npos);

    auto three = synthetic_image(0, 4, 4, 3, 1, 1, core::PixelType::Uint8);
    const auto om = text(ngff::omero(three, std::vector<std::uint32_t>{0, 1, 2}, {}, 3));
    EXPECT_NE(om.find(R"("color":"00FF00")"), std::string::npos);
    EXPECT_NE(om.find(R"("color":"FF00FF")"), std::string::npos);
    EXPECT_NE(om.find(R"("color":"00FFFF")"), std::string::npos);
    EXPECT_NE(om.find(R"("window":{"start":0,"end":0,"min":0,"max":255})"), std::string::npos);
    EXPECT_NE(om.find(R"("defaultZ":3,"model":"color")"), std::string::npos);

    auto rgb = synthetic_image(0, 4, 4, 1, 1, 1, core::PixelType::Uint8, 3);
    const auto rgb_text = text(ngff::omero(rgb, std::vector<std::uint32_t>{0}, {}, 0));
    for (const char* label : {"Channel 0 (R)", "Channel 0 (G)", "Channel 0 (B)"})
        EXPECT_NE(rgb_text.find(label), std::string::npos) << label;

    auto f = synthetic_image(0, 4, 4, 3, 1, 1, core::PixelType::Float);
    f.name = "cells";
    const pixels::ChannelRange ranges[] = {{}, {0.25, 3.0}};
    const auto ftext = text(ngff::omero(f, std::vector<std::uint32_t>{2, 1}, ranges, 0));
    EXPECT_NE(ftext.find(R"("label":"Channel 2","window":{"start":0,"end":0,"min":0,"max":0})"),
              std::string::npos);
    EXPECT_NE(ftext.find(R"({"start":0.25,"end":3,"min":0.25,"max":3})"), std::string::npos);
    EXPECT_EQ(ftext.substr(ftext.size() - 16), R"(,"name":"cells"})");
}

TEST(NgffAttributes, MultiscaleScalesAndAxes) {
    auto image = synthetic_image(0, 3000, 1000, 1, 1, 1, core::PixelType::Uint8);
    image.physical_size.x = 0.5;
    image.physical_size.y = 0.5;
    image.time_increment_s = 0.0;
    const std::pair<double, double> factors[] = {{1, 1}, {2, 2}, {4, 4}};
    const auto ms = text(ngff::multiscale(image, 3, factors, PyramidMode::Mean));
    EXPECT_NE(ms.find(R"([{"name":"t","type":"time"},{"name":"c","type":"channel"},)"
                      R"({"name":"z","type":"space"},{"name":"y","type":"space","unit":)"
                      R"("micrometer"},{"name":"x","type":"space","unit":"micrometer"}])"),
              std::string::npos);
    for (const char* s :
         {"[1.0,1.0,1.0,0.5,0.5]", "[1.0,1.0,1.0,1.0,1.0]", "[1.0,1.0,1.0,2.0,2.0]"})
        EXPECT_NE(ms.find(s), std::string::npos) << s;
    EXPECT_NE(ms.find(R"("type":"mean")"), std::string::npos);
    EXPECT_EQ(ngff::kMeanDescription.size(), 180u);
    EXPECT_EQ(ngff::kSourceDescription.size(), 111u);
    const auto src = text(ngff::multiscale(image, 1, factors, PyramidMode::Source));
    EXPECT_NE(src.find(R"("type":"source")"), std::string::npos);
    EXPECT_EQ(src.find("name\":\""), src.find("name\":\"t\""));
}

} // namespace
} // namespace tarnwhistle::omezarr

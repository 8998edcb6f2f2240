#include "ometiff/pyramid.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace tarnwhistle::ometiff::pyramid {
namespace {

template <class T>
Block block_of(std::uint32_t w, std::uint32_t h, core::PixelType type, std::vector<T> values,
               std::uint32_t spp = 1) {
    Block b;
    b.width = w;
    b.height = h;
    b.pixel_type = type;
    b.samples_per_pixel = spp;
    b.data = std::move(*core::Bytes::copy_of(std::span(
        reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T))));
    return b;
}

template <class T> std::vector<T> values_of(const Block& b) {
    std::vector<T> out(b.data.size() / sizeof(T));
    std::memcpy(out.data(), b.data.data(), b.data.size());
    return out;
}

TEST(MeanDownsampling, RoundsHalvesAwayFromZeroAndKeepsEdges) {
    // 5 x 3: output 3 x 2; the last column averages two rows, the last corner is copied.
    const auto b = downsample_mean(block_of<std::uint8_t>(
        5, 3, core::PixelType::Uint8, {1, 2, 1, 1, 0, 2, 2, 2, 2, 1, 7, 8, 9, 10, 11}));
    EXPECT_EQ(b.width, 3u);
    EXPECT_EQ(b.height, 2u);
    EXPECT_EQ(values_of<std::uint8_t>(b), (std::vector<std::uint8_t>{2, 2, 1, 8, 10, 11}));
    EXPECT_EQ(values_of<std::int8_t>(downsample_mean(
                  block_of<std::int8_t>(2, 2, core::PixelType::Int8, {-1, -2, -1, -2}))),
              (std::vector<std::int8_t>{-2}));
    EXPECT_EQ(values_of<std::uint8_t>(downsample_mean(
                  block_of<std::uint8_t>(2, 2, core::PixelType::Uint8, {0, 0, 0, 1}))),
              (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(values_of<float>(
                  downsample_mean(block_of<float>(2, 2, core::PixelType::Float, {1, 2, 4, 8}))),
              (std::vector<float>{3.75f}));
    EXPECT_EQ(values_of<double>(
                  downsample_mean(block_of<double>(1, 2, core::PixelType::Double, {0.1, 0.2}))),
              (std::vector<double>{(0.1 + 0.2) / 2}));
    // Two interleaved samples are averaged apart.
    EXPECT_EQ(values_of<std::uint16_t>(downsample_mean(
                  block_of<std::uint16_t>(2, 1, core::PixelType::Uint16, {10, 1000, 20, 3000}, 2))),
              (std::vector<std::uint16_t>{15, 2000}));
    const auto one = downsample_mean(block_of<std::uint8_t>(1, 1, core::PixelType::Uint8, {9}));
    EXPECT_EQ(values_of<std::uint8_t>(one), (std::vector<std::uint8_t>{9}));
}

TEST(MeanDownsampling, BlockCheckNamesBothShapes) {
    const auto b = block_of<std::uint16_t>(512, 512, core::PixelType::Uint16,
                                           std::vector<std::uint16_t>(512 * 512));
    const auto r = check_block(b, 512, 512, core::PixelType::Uint8, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(core::error::display_error(r.error()),
              "export: corrupt file: the source returned a 512x512 uint16 x1 block (524288 bytes) "
              "where 512x512 uint8 x1 was asked for");
    auto short_block = block_of<std::uint8_t>(2, 2, core::PixelType::Uint8, {1, 2, 3});
    EXPECT_FALSE(check_block(short_block, 2, 2, core::PixelType::Uint8, 1));
}

core::ImageInfo image_of(std::uint32_t w, std::uint32_t h, core::PixelType type) {
    core::ImageInfo i;
    i.size_x = w;
    i.size_y = h;
    i.pixel_type = type;
    return i;
}

TEST(PyramidPlanning, LevelsBlocksAndRefusals) {
    const auto sizes = [](const LevelPlan& p) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& l : p.levels)
            out.emplace_back(l.width, l.height);
        return out;
    };
    auto mean = check_level_region(image_of(5000, 3000, core::PixelType::Uint16), 0, std::nullopt,
                                   PyramidMode::Mean, std::nullopt, 512);
    ASSERT_TRUE(mean);
    EXPECT_EQ(sizes(*mean), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                {5000, 3000}, {2500, 1500}, {1250, 750}, {625, 375}}));
    EXPECT_EQ(mean->block, 4096u);
    EXPECT_EQ(mean->streamed_levels, 3u);
    EXPECT_EQ(sizes(*check_level_region(image_of(1025, 10, core::PixelType::Uint8), 0, std::nullopt,
                                        PyramidMode::Mean, std::nullopt, 512)),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1025, 10}, {513, 5}}));
    const auto twenty = check_level_region(image_of(1000, 1000, core::PixelType::Uint8), 0,
                                           std::nullopt, PyramidMode::Mean, 20, 512);
    ASSERT_EQ(twenty->levels.size(), 11u);
    EXPECT_EQ(twenty->levels.back().factor_x, 1024.0);
    EXPECT_EQ(check_level_region(image_of(8000, 8000, core::PixelType::Uint16), 0, std::nullopt,
                                 PyramidMode::None, std::nullopt, 512)
                  ->block,
              8192u);
    EXPECT_EQ(check_level_region(image_of(8000, 8000, core::PixelType::Double), 0, std::nullopt,
                                 PyramidMode::None, std::nullopt, 512)
                  ->block,
              4096u);
    auto source = image_of(4000, 4000, core::PixelType::Uint8);
    source.resolution_levels = {{0, 4000, 4000, 1, 1, {}, {}, {}},
                                {1, 2000, 2000, 2, 2, {}, {}, {}},
                                {2, 1000, 1000, 4, 4, {}, {}, 3u},
                                {3, 500, 500, 8, 8, {}, {}, {}}};
    EXPECT_EQ(sizes(*check_level_region(source, 0, core::Region{1000, 0, 2000, 4000},
                                        PyramidMode::Source, std::nullopt, 512)),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2000, 4000}, {1000, 2000}}));
    EXPECT_EQ(
        check_level_region(source, 0, std::nullopt, PyramidMode::Source, 2, 512)->levels.size(),
        2u);
    const struct {
        core::ImageInfo image;
        std::uint32_t level;
        std::optional<core::Region> region;
        std::uint32_t tile;
        const char* message;
    } refusals[] = {
        {image_of(10, 10, core::PixelType::Uint8), 2, std::nullopt, 512,
         "usage error: pyramid level 2 out of range for image 0 (0..1)"},
        {image_of(10, 10, core::PixelType::Uint8), 0, core::Region{0, 0, 0, 5}, 512,
         "usage error: region 0,0,0,5 is empty; width and height must be at least 1"},
        {image_of(10, 10, core::PixelType::Uint8), 0, core::Region{5, 5, 6, 5}, 512,
         "usage error: region 5,5,6,5 extends past image 0 level 0, which is 10 x 10 pixels; "
         "regions are in the pixel coordinates of the level read (`info` → "
         "images[].resolution_levels lists each level's size)"},
        {image_of(10, 10, core::PixelType::Uint8), 0, std::nullopt, 0,
         "usage error: tile size must be at least 1"},
    };
    for (const auto& r : refusals) {
        const auto plan =
            check_level_region(r.image, r.level, r.region, PyramidMode::None, std::nullopt, r.tile);
        ASSERT_FALSE(plan) << r.message;
        EXPECT_EQ(core::error::display_error(plan.error()), r.message);
    }
    EXPECT_TRUE(check_level_region(image_of(10, 10, core::PixelType::Uint8), 0,
                                   core::Region{5, 5, 5, 5}, PyramidMode::None, std::nullopt, 512));
    const auto huge = check_level_region(image_of(200000, 200000, core::PixelType::Uint16), 0,
                                         std::nullopt, PyramidMode::Mean, std::nullopt, 65536);
    ASSERT_FALSE(huge);
    EXPECT_NE(
        core::error::display_error(huge.error()).find("a mean pyramid of a 200000 x 200000 image"),
        std::string::npos);
}

} // namespace
} // namespace tarnwhistle::ometiff::pyramid

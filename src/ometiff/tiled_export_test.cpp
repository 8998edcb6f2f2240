#include "ometiff/tiled_export.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "core/source/local_fs.hpp"
#include "ometiff/export_test_support.hpp"
#include "ometiff/pyramid.hpp"
#include "tiff/format.hpp"

namespace tarnwhistle::ometiff {
namespace {

using testing::ScratchDir;
using testing::synthetic_bytes;
using testing::synthetic_image;
using testing::SyntheticDataset;

pyramid::Block whole_plane(const core::ImageInfo& image, core::PlaneIndex p) {
    pyramid::Block b;
    const auto bytes = synthetic_bytes(image, p);
    b.data = std::move(*core::Bytes::copy_of(bytes));
    b.width = image.size_x;
    b.height = image.size_y;
    b.samples_per_pixel = image.samples_per_pixel;
    b.pixel_type = image.pixel_type;
    return b;
}

TEST(TiledExport, MeanPyramidReadsBackThroughOurTiffReaderLevelByLevel) {
    ScratchDir dir("tiled");
    const auto image = synthetic_image(0, 1100, 700, 2, 1, 1, core::PixelType::Uint16);
    SyntheticDataset data((dir.path() / "input.raw").string(), {image});
    for (const auto compression : {Compression::None, Compression::Deflate, Compression::Lzw}) {
        ExportOptions options;
        options.pyramid = PyramidMode::Mean;
        options.levels = 3;
        options.tile = 256;
        options.compression = compression;
        options.overwrite = true;
        const ExportTarget target{(dir.path() / "input.raw").string(), dir.path() / "t.ome.tif",
                                  "t.ome.tif"};
        const auto report = export_ome_tiff(data, target, options);
        ASSERT_TRUE(report) << core::error::display_error(report.error());
        EXPECT_EQ(report->planes_written, 2u);
        ASSERT_EQ(report->resolutions.size(), 1u);
        EXPECT_EQ(report->resolutions[0].sizes,
                  (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                      {1100, 700}, {550, 350}, {275, 175}}));
        EXPECT_EQ(report->resolutions[0].pyramid, PyramidMode::Mean);
        EXPECT_EQ(report->bytes_written, std::filesystem::file_size(dir.path() / "t.ome.tif"));
        auto reopened = tiff::lib::open(
            core::OpenRequest{(dir.path() / "t.ome.tif").string(), core::LocalFs::shared()});
        ASSERT_TRUE(reopened) << core::error::display_error(reopened.error());
        for (std::uint32_t c = 0; c < 2; ++c) {
            auto level = whole_plane(image, {c, 0, 0});
            for (std::uint32_t l = 0; l < 3; ++l) {
                auto read = (*reopened)->read_region_level(
                    0, {c, 0, 0}, l, core::Region{0, 0, level.width, level.height});
                ASSERT_TRUE(read) << core::error::display_error(read.error());
                EXPECT_EQ(core::hash::hash_bytes(read->data.span()),
                          core::hash::hash_bytes(level.data.span()))
                    << "c=" << c << " level " << l;
                level = pyramid::downsample_mean(level);
            }
        }
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw", "t.ome.tif"}));
}

TEST(TiledExport, RegionsTilesAndMixedTypesAreCheckedBeforeWriting) {
    ScratchDir dir("tiled_refusals");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 100, 80, 1, 1, 1, core::PixelType::Uint8),
                           synthetic_image(1, 100, 80, 1, 1, 1, core::PixelType::Uint16)});
    const ExportTarget target{(dir.path() / "input.raw").string(), dir.path() / "o.tif", "o.tif"};
    const struct {
        std::optional<std::uint32_t> image;
        std::uint32_t tile;
        std::optional<core::Region> region;
        const char* message;
    } cases[] = {
        {std::nullopt, 256, std::nullopt,
         "ome-tiff: unsupported feature: a tiled export of images with different sample types"},
        {0u, 8, std::nullopt, "usage error: TIFF tile size 8 must be a positive multiple of 16"},
        {0u, 131072, std::nullopt, "usage error: TIFF tile size 131072 is too large"},
        {0u, 0, std::nullopt, "usage error: tile size must be at least 1"},
        {0u, 256, core::Region{90, 0, 20, 10},
         "usage error: region 90,0,20,10 extends past image 0"},
    };
    for (const auto& c : cases) {
        ExportOptions options;
        options.pyramid = PyramidMode::Mean;
        options.image = c.image;
        options.tile = c.tile;
        options.region = c.region;
        const auto report = export_ome_tiff(data, target, options);
        ASSERT_FALSE(report) << c.message;
        EXPECT_EQ(core::error::display_error(report.error()).rfind(c.message, 0), 0u)
            << core::error::display_error(report.error());
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw"}));
    // A region alone, with the automatic pyramid, writes that region as one level.
    ExportOptions options;
    options.image = 1;
    options.region = core::Region{10, 20, 30, 40};
    options.tile = 16;
    const auto report = export_ome_tiff(data, target, options);
    ASSERT_TRUE(report) << core::error::display_error(report.error());
    EXPECT_EQ(report->resolutions[0].pyramid, PyramidMode::None);
    EXPECT_EQ(report->resolutions[0].sizes,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{30, 40}}));
}

TEST(ExportConcurrency, TwoThreadsExportingToOneOutputLeaveOneVerifiedFile) {
    ScratchDir dir("threads");
    const auto image = synthetic_image(0, 300, 200, 1, 4, 1, core::PixelType::Uint16);
    const ExportTarget target{(dir.path() / "input.raw").string(), dir.path() / "same.ome.tif",
                              "same.ome.tif"};
    for (const auto pyramid : {PyramidMode::None, PyramidMode::Mean}) {
        bool ok[2] = {false, false};
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            threads[i] = std::thread([&, i] {
                SyntheticDataset data((dir.path() / "input.raw").string(), {image});
                ExportOptions options;
                options.overwrite = true;
                options.pyramid = pyramid;
                options.tile = 64;
                options.levels = 2;
                options.compression = i == 0 ? Compression::Deflate : Compression::Lzw;
                ok[i] = bool(export_ome_tiff(data, target, options));
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_TRUE(ok[0] && ok[1]);
        auto reopened =
            tiff::lib::open(core::OpenRequest{target.output.string(), core::LocalFs::shared()});
        ASSERT_TRUE(reopened);
        for (std::uint32_t z = 0; z < 4; ++z) {
            auto plane = (*reopened)->read_plane_level(0, {0, z, 0}, 0);
            ASSERT_TRUE(plane);
            EXPECT_EQ(core::hash::hash_bytes(plane->data.span()),
                      core::hash::hash_bytes(synthetic_bytes(image, {0, z, 0})));
        }
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw", "same.ome.tif"}));
    }
}

} // namespace
} // namespace tarnwhistle::ometiff

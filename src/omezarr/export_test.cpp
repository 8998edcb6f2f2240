#include "omezarr/export.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include <fmt/format.h>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "core/output/staged_directory.hpp"
#include "ometiff/export_test_support.hpp"
#include "ometiff/pyramid.hpp"
#include "omezarr/pixels.hpp"
#include "zarr_store/store.hpp"

namespace tarnwhistle::omezarr::lib {
namespace {

namespace fs = std::filesystem;
using ometiff::testing::ScratchDir;
using ometiff::testing::synthetic_bytes;
using ometiff::testing::synthetic_image;
using ometiff::testing::SyntheticDataset;

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

core::json::Value json_of(const fs::path& p) {
    auto v = core::json::parse(text_of(p));
    EXPECT_TRUE(v.has_value()) << p;
    return v ? std::move(*v) : core::json::Value();
}

std::string message(const core::Error& e) {
    return core::error::display_error(e);
}

// Level L of sample k of a source plane, as the export must have stored it.
std::vector<std::uint8_t> expected_level(const core::ImageInfo& image, core::PlaneIndex p,
                                         std::uint32_t sample, std::size_t level) {
    const auto bytes = synthetic_bytes(image, p);
    const std::uint32_t S = std::max<std::uint32_t>(image.samples_per_pixel, 1);
    const auto split = pixels::split_samples(bytes, S, core::pixel_type_size(image.pixel_type));
    core::Plane plane{std::move(*core::Bytes::copy_of(split[sample].span())), image.size_x,
                      image.size_y, 1, image.pixel_type};
    for (std::size_t i = 0; i < level; ++i)
        plane = ometiff::pyramid::downsample_mean(plane);
    return {plane.data.data(), plane.data.data() + plane.data.size()};
}

// Two images, one of them RGB: every level of every plane reads back as the source planes and
// their 2×2 means, the documents name the series, and nothing else is left beside the output.
TEST(OmeZarrExport, EveryLevelOfEveryPlaneHoldsTheSourceAndItsMeans) {
    ScratchDir dir("levels");
    std::vector<core::ImageInfo> images{
        synthetic_image(0, 1000, 700, 2, 2, 1, core::PixelType::Uint16),
        synthetic_image(1, 33, 17, 1, 1, 2, core::PixelType::Uint8, 3)};
    SyntheticDataset data((dir.path() / "input.raw").string(), images);
    ExportOptions options;
    options.levels = 3;
    const std::string out = (dir.path() / "out.zarr").string();
    auto report = export_ome_zarr(data, (dir.path() / "input.raw").string(), out, options);
    ASSERT_TRUE(report.has_value()) << message(report.error());
    EXPECT_EQ(report->planes_written, 6u);
    EXPECT_EQ(report->images_written, 2u);
    EXPECT_GT(report->bytes_written, 0u);
    EXPECT_GT(report->ome_xml_bytes, 0u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw", "out.zarr"}));

    auto store = zarr_store::Store::open(out);
    ASSERT_TRUE(store.has_value());
    for (std::uint32_t i = 0; i < images.size(); ++i) {
        const auto& image = images[i];
        const std::uint32_t S = std::max<std::uint32_t>(image.samples_per_pixel, 1);
        for (std::size_t L = 0; L < 3; ++L) {
            auto array = zarr_store::Array::open(*store, fmt::format("/{}/{}", i, L));
            ASSERT_TRUE(array.has_value()) << message(array.error());
            const auto& shape = array->meta().shape;
            for (std::uint32_t t = 0; t < image.size_t; ++t)
                for (std::uint32_t z = 0; z < image.size_z; ++z)
                    for (std::uint32_t c = 0; c < image.size_c; ++c)
                        for (std::uint32_t s = 0; s < S; ++s) {
                            const zarr_store::Range r[] = {{t, t + 1},
                                                           {c * S + s, c * S + s + 1},
                                                           {z, z + 1},
                                                           {0, shape[3]},
                                                           {0, shape[4]}};
                            auto got = array->retrieve_subset(r);
                            ASSERT_TRUE(got.has_value());
                            const auto want = expected_level(image, {c, z, t}, s, L);
                            ASSERT_EQ(got->size(), want.size());
                            EXPECT_TRUE(std::equal(want.begin(), want.end(), got->data()))
                                << "image " << i << " level " << L << " c" << c << " s" << s;
                        }
        }
    }
    const auto root = json_of(fs::path(out) / "zarr.json");
    const auto* ome = root.as_object()->find("attributes")->as_object()->find("ome");
    EXPECT_EQ(*ome->as_object()->find("bioformats2raw.layout"), core::json::Value(3));
    const auto series = json_of(fs::path(out) / "OME/zarr.json");
    EXPECT_EQ(core::json::to_text(series),
              R"({"zarr_format":3,"node_type":"group","attributes":{"ome":{"version":"0.5",)"
              R"("series":["0","1"]}}})");
    EXPECT_TRUE(fs::is_regular_file(fs::path(out) / "OME/METADATA.ome.xml"));
}

void corrupt_one_chunk(const fs::path& temporary) {
    const fs::path chunk = temporary / "0/c/0/1/0/0/0";
    std::ifstream in(chunk, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    in.close();
    bytes[bytes.size() / 2] ^= 0x01; // uncompressed: one sample changes
    std::ofstream(chunk, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(OmeZarrExport, AChangedChunkFailsTheReadBackAndLeavesNothing) {
    ScratchDir dir("readback");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 40, 30, 3, 1, 1, core::PixelType::Uint16)});
    ExportOptions options;
    options.compression = Compression::None;
    set_before_verify_hook(corrupt_one_chunk);
    auto report = export_ome_zarr(data, (dir.path() / "input.raw").string(),
                                  (dir.path() / "out").string(), options);
    set_before_verify_hook(nullptr);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(message(report.error()),
              "read-back verification failed: 1 of 3 planes differ after writing; output "
              "discarded");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"input.raw"});
}

// The same through the block-wise writer (a region): the changed chunk holds part of one block.
TEST(OmeZarrExport, AChangedChunkFailsTheBlockReadBack) {
    ScratchDir dir("block-readback");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 40, 30, 3, 1, 1, core::PixelType::Uint16)});
    ExportOptions options;
    options.compression = Compression::None;
    options.region = core::Region{0, 0, 40, 30};
    options.pyramid = PyramidMode::None;
    set_before_verify_hook(corrupt_one_chunk);
    auto report = export_ome_zarr(data, (dir.path() / "input.raw").string(),
                                  (dir.path() / "out").string(), options);
    set_before_verify_hook(nullptr);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(message(report.error()),
              "read-back verification failed: 1 of 3 blocks differ after writing; output "
              "discarded");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"input.raw"});
}

TEST(OmeZarrExport, KeepPartialLeavesTheFailedStoreBehind) {
    ScratchDir dir("keep");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 8, 8, 1, 1, 1, core::PixelType::Uint8)});
    data.short_plane_image = 0;
    ::setenv("TARNWHISTLE_KEEP_PARTIAL", "", 1);
    auto report = export_ome_zarr(data, (dir.path() / "input.raw").string(),
                                  (dir.path() / "out").string(), {});
    ::unsetenv("TARNWHISTLE_KEEP_PARTIAL");
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(message(report.error()),
              "source: corrupt file: image 0 plane c=0 z=0 t=0 is 8x8 uint8 x1 (62 bytes), "
              "expected 8x8 uint8 x1");
    const auto names = dir.names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".out.partial-", 0), 0u) << names[0];
}

// Refusals of options, outputs and sample types all come before anything is written.
TEST(OmeZarrExport, RefusalsComeBeforeAnythingIsWritten) {
    ScratchDir dir("refusals");
    const std::string input = (dir.path() / "input.raw").string();
    fs::create_directories(dir.path() / "plain_dir");
    std::ofstream(dir.path() / "existing") << "x";
    struct Case {
        const char* what;
        std::vector<core::ImageInfo> images;
        std::string output;
        ExportOptions options;
        std::string error;
    };
    auto with = [](auto f) {
        ExportOptions o;
        f(o);
        return o;
    };
    const auto u8 = synthetic_image(0, 4, 4, 1, 1, 1, core::PixelType::Uint8);
    const auto cplx = synthetic_image(1, 4, 4, 1, 1, 1, core::PixelType::Complex);
    const std::string out = (dir.path() / "out").string();
    const std::vector<Case> cases{
        {"chunk 0",
         {u8},
         out,
         with([](auto& o) { o.chunk = 0; }),
         "usage error: chunk size must be at least 1"},
        {"levels 0",
         {u8},
         out,
         with([](auto& o) { o.levels = 0; }),
         "usage error: levels must be at least 1 (1 = full resolution only)"},
        {"lzw",
         {u8},
         out,
         with([](auto& o) { o.compression = Compression::Lzw; }),
         "usage error: OME-Zarr export supports compression none or deflate (written as the Zarr "
         "gzip codec), not lzw"},
        {"complex second image",
         {u8, cplx},
         out,
         {},
         "ome-zarr export: unsupported feature: pixel type complex"},
        {"exists",
         {u8},
         (dir.path() / "existing").string(),
         {},
         "usage error: " + (dir.path() / "existing").string() +
             " exists; pass --overwrite to replace it"},
        {"not a store",
         {u8},
         (dir.path() / "plain_dir").string(),
         with([](auto& o) { o.overwrite = true; }),
         "usage error: " + (dir.path() / "plain_dir").string() +
             " is a directory that is not a Zarr v3 store (no zarr.json); refusing to replace it"},
        {"holds the input",
         {u8},
         dir.path().string(),
         with([](auto& o) { o.overwrite = true; }),
         "usage error: " + dir.path().string() +
             " contains the input file; raw files are never modified"},
        {"unknown image",
         {u8},
         out,
         with([](auto& o) { o.image = 7; }),
         "usage error: image 7 does not exist (the file has 1 images)"},
        {"empty selection",
         {u8},
         out,
         with([](auto& o) { o.select = {"c=5"}; }),
         "usage error: selection matches no planes"},
    };
    for (const auto& c : cases) {
        SyntheticDataset data(input, c.images);
        auto report = export_ome_zarr(data, input, c.output, c.options);
        ASSERT_FALSE(report.has_value()) << c.what;
        EXPECT_EQ(message(report.error()).substr(0, c.error.size()), c.error) << c.what;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"existing", "input.raw", "plain_dir"}))
            << c.what;
    }
}

// An old store is swapped out whole; a link inside it is removed, never followed.
TEST(OmeZarrExport, ReplacesAStoreWithoutFollowingItsLinks) {
    ScratchDir dir("replace");
    const fs::path out = dir.path() / "out.zarr";
    fs::create_directories(out / "old");
    std::ofstream(out / "zarr.json") << "{}";
    fs::create_directories(dir.path() / "keep");
    std::ofstream(dir.path() / "keep/precious") << "mine";
    fs::create_directory_symlink(dir.path() / "keep", out / "old/link");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 5, 5, 1, 1, 1, core::PixelType::Float)});
    ExportOptions options;
    options.overwrite = true;
    auto report = export_ome_zarr(data, (dir.path() / "input.raw").string(), out.string(), options);
    ASSERT_TRUE(report.has_value()) << message(report.error());
    EXPECT_FALSE(fs::exists(out / "old"));
    EXPECT_TRUE(fs::is_regular_file(out / "0/zarr.json"));
    EXPECT_EQ(text_of(dir.path() / "keep/precious"), "mine");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw", "keep", "out.zarr"}));
}

TEST(OmeZarrExport, OneExportPerOutputAtATime) {
    ScratchDir dir("claim");
    const fs::path out = dir.path() / "out";
    auto first = core::output::StagedDirectory::create(out, out.string(), {});
    ASSERT_TRUE(first.has_value());
    auto second = core::output::StagedDirectory::create(out, out.string(), {});
    ASSERT_FALSE(second.has_value());
    EXPECT_NE(message(second.error()).find("is being written by another export"),
              std::string::npos);
    first->discard(false);
    *first = std::move(*core::output::StagedDirectory::create(dir.path() / "other", "o", {}));
    EXPECT_TRUE(core::output::StagedDirectory::create(out, out.string(), {}).has_value());
}

// Wells become plate paths; plate metadata and well groups follow the plan's fields.
TEST(OmeZarrExport, PlateLayoutWritesRowWellAndFieldGroups) {
    ScratchDir dir("plate");
    auto well = [](std::uint32_t index, const char* row, int column) {
        auto im = synthetic_image(index, 6, 4, 1, 1, 1, core::PixelType::Uint16);
        im.extra["row"] = core::JsonValue(row);
        im.extra["column"] = core::JsonValue(column);
        return im;
    };
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {well(0, "B", 3), well(1, "B", 3), well(2, "A", 1)});
    const fs::path out = dir.path() / "plate.zarr";
    auto report = export_ome_zarr(data, (dir.path() / "input.raw").string(), out.string(), {});
    ASSERT_TRUE(report.has_value()) << message(report.error());
    EXPECT_EQ(report->layout, std::optional<std::string>("plate"));
    EXPECT_EQ(report->ome_xml_bytes, 0u);
    for (const char* p : {"B/3/0/0/zarr.json", "B/3/1/0/zarr.json", "A/1/0/0/zarr.json",
                          "A/zarr.json", "B/zarr.json", "A/1/zarr.json"})
        EXPECT_TRUE(fs::is_regular_file(out / p)) << p;
    EXPECT_FALSE(fs::exists(out / "OME"));
    const auto root = json_of(out / "zarr.json");
    const auto* plate =
        root.as_object()->find("attributes")->as_object()->find("ome")->as_object()->find("plate");
    EXPECT_EQ(core::json::to_text(*plate->as_object()->find("wells")),
              R"([{"path":"A/1","rowIndex":0,"columnIndex":0},)"
              R"({"path":"B/3","rowIndex":1,"columnIndex":2}])");
    EXPECT_EQ(*plate->as_object()->find("field_count"), core::json::Value(2));
    const auto b3 = json_of(out / "B/3/zarr.json");
    EXPECT_EQ(core::json::to_text(b3),
              R"({"zarr_format":3,"node_type":"group","attributes":{"ome":{"version":"0.5",)"
              R"("well":{"images":[{"path":"0"},{"path":"1"}]}}}})");
}

TEST(OmeZarrExport, DirectorySizeCountsRegularFilesOnly) {
    ScratchDir dir("size");
    fs::create_directories(dir.path() / "a/b");
    std::ofstream(dir.path() / "a/b/f") << "12345";
    fs::create_symlink(dir.path() / "input.raw", dir.path() / "a/link");
    EXPECT_EQ(directory_size(dir.path() / "a"), 5u);
    EXPECT_EQ(directory_size(dir.path() / "missing"), 0u);
}

} // namespace
} // namespace tarnwhistle::omezarr::lib

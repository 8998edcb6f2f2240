#include "ometiff/export.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "ometiff/export_test_support.hpp"
#include "ometiff/readback.hpp"
#include "ometiff/strip_page.hpp"

namespace tarnwhistle::ometiff {
namespace {

using testing::ScratchDir;
using testing::synthetic_bytes;
using testing::synthetic_image;
using testing::SyntheticDataset;

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b.at(at + i);
    return v;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// The tag numbers of every page's IFD, following the chain from the header.
std::vector<std::vector<std::uint16_t>> page_tags(const std::vector<std::uint8_t>& file) {
    std::vector<std::vector<std::uint16_t>> pages;
    for (std::uint64_t ifd = u64_at(file, 8); ifd != 0;) {
        const std::uint64_t n = u64_at(file, ifd);
        std::vector<std::uint16_t> tags;
        for (std::uint64_t i = 0; i < n; ++i)
            tags.push_back(u16_at(file, ifd + 8 + 20 * i));
        pages.push_back(tags);
        ifd = u64_at(file, ifd + 8 + 20 * n);
    }
    return pages;
}

ExportTarget target_in(const ScratchDir& dir, const std::string& name) {
    return {(dir.path() / "input.raw").string(), dir.path() / name, name};
}

TEST(StripExport, EveryCodecWritesPagesThatReadBackEqualWithTheFixedTagLayout) {
    ScratchDir dir("codecs");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 1000, 700, 2, 2, 1, core::PixelType::Float),
                           synthetic_image(4, 50, 40, 1, 1, 1, core::PixelType::Uint8, 3)});
    for (const auto compression : {Compression::None, Compression::Deflate, Compression::Lzw}) {
        const std::string name = fmt::format("out_{}.ome.tif", compression_name(compression));
        ExportOptions options;
        options.compression = compression;
        options.tile = 8; // no effect on strips
        const auto report = export_ome_tiff(data, target_in(dir, name), options);
        ASSERT_TRUE(report) << core::error::display_error(report.error());
        EXPECT_EQ(report->planes_written, 5u);
        EXPECT_EQ(report->images_written, 2u);
        EXPECT_TRUE(report->verified);
        const auto file = read_file(dir.path() / name);
        EXPECT_EQ(report->bytes_written, file.size());
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 8),
                  (std::vector<std::uint8_t>{0x49, 0x49, 43, 0, 8, 0, 0, 0}));
        const auto tags = page_tags(file);
        ASSERT_EQ(tags.size(), 5u);
        EXPECT_EQ(tags[0], (std::vector<std::uint16_t>{256, 257, 258, 259, 262, 270, 273, 277, 278,
                                                       279, 282, 283, 296, 305, 317, 339}));
        for (std::size_t p = 1; p < tags.size(); ++p) {
            EXPECT_EQ(tags[p].size(), 15u);
            EXPECT_EQ(std::count(tags[p].begin(), tags[p].end(), 270), 0);
        }
        // An independent decoder gives back exactly the planes read, in page order (c, z, t).
        const auto digests = collect_planes_parallel((dir.path() / name).string(), 5, 2'800'000);
        ASSERT_TRUE(digests);
        std::vector<std::string> want;
        const auto info = data.info();
        for (const auto& [c, z] :
             std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            want.push_back(core::hash::hash_bytes(synthetic_bytes(info->images[0], {c, z, 0})));
        }
        want.push_back(core::hash::hash_bytes(synthetic_bytes(info->images[1], {0, 0, 0})));
        EXPECT_EQ(*digests, want);
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw", "out_deflate.ome.tif",
                                                     "out_lzw.ome.tif", "out_none.ome.tif"}));
}

// Flips one byte inside the single strip of the second page.
void flip_second_page(const std::filesystem::path& temp) {
    const auto file = read_file(temp);
    const auto pages_ifd = [&] {
        std::uint64_t ifd = u64_at(file, 8);
        const std::uint64_t n = u64_at(file, ifd);
        return u64_at(file, ifd + 8 + 20 * n);
    }();
    const std::uint64_t n = u64_at(file, pages_ifd);
    std::uint64_t strip = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (u16_at(file, pages_ifd + 8 + 20 * i) == 273)
            strip = u64_at(file, pages_ifd + 8 + 20 * i + 12);
    }
    std::fstream f(temp, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(strip + 20));
    const char ch = static_cast<char>(file.at(strip + 20) ^ 0x5A);
    f.write(&ch, 1);
}

// Cuts the end of the file: the last page's directory is gone.
void truncate_end(const std::filesystem::path& temp) {
    std::filesystem::resize_file(temp, std::filesystem::file_size(temp) - 100);
}

TEST(StripExport, AChangedByteIsCaughtAndNothingIsLeftBehind) {
    ScratchDir dir("flip");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 64, 64, 1, 3, 1, core::PixelType::Uint16)});
    std::ofstream(dir.path() / "old.ome.tif") << "old output";
    ExportOptions options;
    options.overwrite = true;
    const struct {
        Compression compression;
        BeforeVerifyHook hook;
        const char* message_start;
    } cases[] = {
        {Compression::None, flip_second_page,
         "read-back verification failed: 1 of 3 planes differ after writing; output discarded"},
        {Compression::Lzw, flip_second_page, "read-back"},
        {Compression::Deflate, truncate_end, "read-back of "},
    };
    for (const auto& c : cases) {
        options.compression = c.compression;
        set_before_verify_hook(c.hook);
        const auto report = export_ome_tiff(data, target_in(dir, "old.ome.tif"), options);
        set_before_verify_hook(nullptr);
        ASSERT_FALSE(report);
        EXPECT_EQ(core::error::display_error(report.error()).rfind(c.message_start, 0), 0u)
            << core::error::display_error(report.error());
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw", "old.ome.tif"}));
        std::ifstream in(dir.path() / "old.ome.tif");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old output");
    }
    // A failed read-back keeps its temporary when asked to; a difference never does.
    ::setenv("TARNWHISTLE_KEEP_PARTIAL", "", 1);
    options.compression = Compression::None;
    set_before_verify_hook(flip_second_page);
    EXPECT_FALSE(export_ome_tiff(data, target_in(dir, "old.ome.tif"), options));
    EXPECT_EQ(dir.names().size(), 2u);
    set_before_verify_hook(truncate_end);
    EXPECT_FALSE(export_ome_tiff(data, target_in(dir, "old.ome.tif"), options));
    set_before_verify_hook(nullptr);
    ::unsetenv("TARNWHISTLE_KEEP_PARTIAL");
    const auto names = dir.names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].rfind(".old.ome.tif.partial-", 0), 0u);
}

void flip_in_first_page(const std::filesystem::path& temp) {
    const auto at = std::filesystem::file_size(temp) / 4; // inside the first page's strips
    std::fstream f(temp, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char ch = 0;
    f.read(&ch, 1);
    ch = static_cast<char>(ch ^ 1);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(&ch, 1);
}

// Pages of 16 MiB and more are decoded strip group by strip group on several handles.
TEST(StripExport, LargePagesReadBackInStripGroups) {
    ScratchDir dir("large");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 2048, 2100, 1, 2, 1, core::PixelType::Uint32)});
    ExportOptions options;
    options.overwrite = true;
    const ExportTarget target = target_in(dir, "big.ome.tif");
    for (const auto compression : {Compression::None, Compression::Deflate}) {
        options.compression = compression;
        const auto report = export_ome_tiff(data, target, options);
        ASSERT_TRUE(report) << core::error::display_error(report.error());
        EXPECT_EQ(report->planes_written, 2u);
    }
    options.compression = Compression::None;
    set_before_verify_hook(flip_in_first_page);
    const auto report = export_ome_tiff(data, target, options);
    set_before_verify_hook(nullptr);
    ASSERT_FALSE(report);
    EXPECT_EQ(core::error::display_error(report.error()),
              "read-back verification failed: 1 of 2 planes differ after writing; output "
              "discarded");
}

TEST(StripExport, RefusalsComeBeforeAnyByteIsWritten) {
    ScratchDir dir("refusals");
    auto labelled = synthetic_image(1, 8, 8, 3, 1, 1, core::PixelType::Uint8);
    labelled.extra["label"] = core::JsonValue(true);
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 8, 8, 3, 1, 1, core::PixelType::Uint8), labelled,
                           synthetic_image(2, 8, 8, 1, 4096, 4097, core::PixelType::Uint8),
                           synthetic_image(3, 8, 8, 2, 1, 1, core::PixelType::Int64)});
    std::ofstream(dir.path() / "exists.tif") << "x";
    const auto with = [](auto change) {
        ExportOptions o;
        change(o);
        return o;
    };
    const struct {
        const char* output;
        ExportOptions options;
        const char* message;
    } cases[] = {
        {"exists.tif", with([](ExportOptions&) {}),
         "usage error: exists.tif exists; pass --overwrite to replace it"},
        {"input.raw", with([](ExportOptions& o) { o.overwrite = true; }),
         "usage error: output path must differ from the input; raw files are never modified"},
        {"a.tif", with([](ExportOptions& o) {
             o.select = {"c=5"};
             o.image = 0;
         }),
         "usage error: selection matches no planes"},
        {"a.tif", with([](ExportOptions& o) { o.image = 9; }),
         "usage error: selection matches no planes"},
        {"a.tif", with([](ExportOptions& o) { o.select = {"q=1"}; }),
         "usage error: unknown axis 'q' in selection; use c, z or t"},
        {"a.tif", with([](ExportOptions& o) { o.image = 2; }),
         "ome-tiff: unsupported feature: an image declaring 1 x 4096 x 4097 = 16781312 planes"},
        {"a.tif", with([](ExportOptions& o) { o.image = 3; }),
         "ome-tiff: unsupported feature: 1 samples of int64 per pixel"},
        {"a.tif", with([](ExportOptions& o) {
             o.image = 0;
             o.select = {"c=1"};
             o.pyramid = PyramidMode::Mean;
             o.tile = 0;
         }),
         "usage error: tile size must be at least 1"},
    };
    for (const auto& c : cases) {
        const auto report = export_ome_tiff(data, target_in(dir, c.output), c.options);
        ASSERT_FALSE(report) << c.message;
        EXPECT_EQ(core::error::display_error(report.error()).rfind(c.message, 0), 0u)
            << core::error::display_error(report.error());
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"exists.tif", "input.raw"}));
}

TEST(StripExport, ShortPlaneIsTheReadersCorruptionAndLeavesNothing) {
    ScratchDir dir("short");
    SyntheticDataset data((dir.path() / "input.raw").string(),
                          {synthetic_image(0, 2, 2, 1, 1, 1, core::PixelType::Uint16)});
    data.short_plane_image = 0;
    const auto report = export_ome_tiff(data, target_in(dir, "a.tif"), ExportOptions{});
    ASSERT_FALSE(report);
    EXPECT_EQ(core::error::display_error(report.error()),
              "synthetic: corrupt file: plane c=0 z=0 t=0 has 6 bytes, expected 8");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw"}));
}

TEST(StripPages, GeometryAndReadBackRanges) {
    EXPECT_EQ(rows_per_strip_for(4000, 5000), 262u);
    EXPECT_EQ(rows_per_strip_for(100, 10), 10u);
    EXPECT_EQ(rows_per_strip_for(1'200'000, 10), 1u);
    const struct {
        std::uint64_t pages, plane, threads;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    } cases[] = {
        {10, 1 << 20, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {5, 600ull << 20, 8, {{0, 5}}},
        {1, 10, 8, {{0, 1}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const auto& r : readback_ranges(c.pages, c.plane, c.threads))
            got.emplace_back(r.start, r.end);
        EXPECT_EQ(got, c.ranges);
    }
    const auto two = tiff_sample_layout(core::PixelType::Uint16, 2);
    ASSERT_FALSE(two);
    ASSERT_TRUE(two.error().as<core::UnsupportedError>());
    EXPECT_EQ(two.error().as<core::UnsupportedError>()->what, "2 samples of uint16 per pixel");
    EXPECT_NE(
        two.error().as<core::UnsupportedError>()->hint->find("Export with `--format ome-zarr`"),
        std::string::npos);
    EXPECT_EQ(tiff_sample_layout(core::PixelType::Uint8, 3)->photometric, 2);
}

} // namespace
} // namespace tarnwhistle::ometiff

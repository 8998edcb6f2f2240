#include "core/stats/pixel_stats.hpp"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/parallel/pool.hpp"
#include "core/testing/fake_image_dataset.hpp"

namespace tarnwhistle::core::stats {
namespace {

using testing::fake_image;
using testing::FakeImageDataset;

ResolutionLevel level_entry(std::uint32_t level, std::uint32_t w, std::uint32_t h,
                            std::optional<std::uint32_t> tile_height = std::nullopt) {
    ResolutionLevel l;
    l.level = level;
    l.size_x = w;
    l.size_y = h;
    l.tile_height = tile_height;
    return l;
}

TEST(PlanReads, CutsLargePlanesOfPyramidsIntoAlignedBands) {
    ImageInfo big = fake_image(0, 20000, 20000);
    big.pixel_type = PixelType::Uint8;
    big.resolution_levels = {level_entry(0, 20000, 20000), level_entry(1, 10000, 10000)};
    FakeImageDataset d;
    const parallel::PlaneRequest whole{};
    constexpr std::uint64_t kNoLimit = 4'294'967'296;

    const ReadPlan bands = plan_reads(d, std::span(&big, 1), std::span(&whole, 1), kNoLimit);
    ASSERT_EQ(bands.items.size(), 53u);
    EXPECT_EQ(bands.items[0].request.region->height, 384u);
    EXPECT_EQ(bands.items[52].request.region->y, 19968u);
    EXPECT_EQ(bands.items[52].request.region->height, 32u);
    EXPECT_TRUE(bands.items[52].last_band);
    EXPECT_FALSE(bands.items[51].last_band);
    EXPECT_EQ(bands.plane_bytes, 268'435'456u);

    d.streams = true;
    const ReadPlan list = plan_reads(d, std::span(&big, 1), std::span(&whole, 1), kNoLimit);
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].kind, WorkKind::BandList);
    EXPECT_EQ(list.items[0].bands.size(), 48u);
    EXPECT_EQ(list.items[0].bands[0].height, 419u);
    EXPECT_EQ(list.items[0].memory, 36'080'000u);

    d.streams = false;
    parallel::PlaneRequest region{Region{0, 100, 20000, 19000}};
    const ReadPlan from_row_100 =
        plan_reads(d, std::span(&big, 1), std::span(&region, 1), kNoLimit);
    EXPECT_EQ(from_row_100.items[0].request.region->y, 100u);
    EXPECT_EQ(from_row_100.items[0].request.region->height, 284u);

    // One level without a tile height, or a plane under 256 MiB, is read whole.
    ImageInfo flat = big;
    flat.resolution_levels.clear();
    EXPECT_EQ(plan_reads(d, std::span(&flat, 1), std::span(&whole, 1), kNoLimit).items.size(), 1u);
    ImageInfo smaller = big;
    smaller.size_x = smaller.size_y = 16000; // 244 MiB
    smaller.resolution_levels = {level_entry(0, 16000, 16000, 16), level_entry(1, 8000, 8000)};
    EXPECT_EQ(plan_reads(d, std::span(&smaller, 1), std::span(&whole, 1), kNoLimit).items.size(),
              1u);
}

// Reads the image through the whole statistics pipeline and through one plain read of each plane;
// the per-channel statistics must agree exactly in counts, extremes and distribution.
void expect_band_paths_agree(FakeImageDataset& d, std::uint64_t plane_limit, bool opener) {
    const FileInfo info = *d.info();
    std::vector<parallel::PlaneRequest> planes;
    for (std::uint32_t z = 0; z < info.images[0].size_z; ++z)
        planes.push_back(parallel::PlaneRequest{std::nullopt, 0, 0, z, 0, 0});
    StatsContext context;
    if (opener) context.opener = [&]() -> Result<DatasetPtr> { return DatasetPtr(d.another()); };
    RecordingContext ctx;
    ASSERT_TRUE(read_plane_list(d, info.images, planes, plane_limit, context, ctx));
    ASSERT_EQ(ctx.planes.size(), planes.size());
    SampleSummary expected = empty_summary(PixelType::Uint16, std::nullopt);
    std::vector<SampleSummary> components;
    for (const auto& p : planes) {
        const Plane plane = *d.read_plane(0, {p.c, p.z, p.t});
        const PlaneSummary s = plane_summary(plane, std::nullopt);
        merge_summary(expected, s.summary);
        components.resize(s.components.size(), empty_summary(PixelType::Uint16, std::nullopt));
        for (std::size_t i = 0; i < s.components.size(); ++i)
            merge_summary(components[i], s.components[i]);
        EXPECT_EQ(ctx.planes[p.z].width, plane.width);
        EXPECT_EQ(ctx.planes[p.z].height, plane.height);
    }
    const Aggregate& got = ctx.channels.at({0, 0});
    EXPECT_EQ(got.planes, planes.size());
    EXPECT_EQ(got.summary.count, expected.count);
    EXPECT_EQ(got.summary.distribution, expected.distribution);
    EXPECT_DOUBLE_EQ(got.summary.mean, expected.mean);
    ASSERT_EQ(got.components.size(), components.size());
    for (std::size_t i = 0; i < components.size(); ++i)
        EXPECT_EQ(got.components[i].distribution, components[i].distribution);
}

TEST(ReadPlaneList, BandsAndBandListsAgreeWithWholePlanes) {
    auto pool = parallel::ThreadPool::create(4, "tw-test-");
    ASSERT_TRUE(pool);
    for (std::uint32_t spp : {1u, 3u})
        for (bool streams : {false, true})
            for (bool opener : {false, true}) {
                FakeImageDataset d;
                d.streams = streams;
                ImageInfo im = fake_image(0, 300, 203, 1, 3);
                im.samples_per_pixel = spp;
                im.resolution_levels = {level_entry(0, 300, 203, 16), level_entry(1, 150, 102)};
                d.images.push_back(im);
                SCOPED_TRACE(::testing::Message()
                             << "spp " << spp << " streams " << streams << " opener " << opener);
                (*pool)->install([&] { expect_band_paths_agree(d, 30'000, opener); });
            }
}

TEST(Strips, MismatchedAndMissingStripsFail) {
    FakeImageDataset d;
    d.images.push_back(fake_image(0, 8, 8));
    const Plane first = *d.read_region_level(0, {}, 0, Region{0, 0, 8, 2});
    const Plane narrower = *d.read_region_level(0, {}, 0, Region{0, 2, 4, 2});
    StripGroup g = new_strip_group(first, std::nullopt);
    ASSERT_TRUE(add_strip(g, first));
    auto bad = add_strip(g, narrower);
    ASSERT_FALSE(bad);
    EXPECT_EQ(error::display_error(bad.error()),
              "stats: the strips of one plane differ in width or sample type");
    RecordingContext ctx;
    auto none = spawn_workers(ctx, d, parallel::PlaneRequest{}, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(error::display_error(none.error()), "stats: the reader returned no strips");
}

Plane float_plane(std::vector<float> values) {
    auto bytes = Bytes::zeroed(values.size() * 4);
    std::memcpy(bytes->data(), values.data(), values.size() * 4);
    return Plane{std::move(*bytes), static_cast<std::uint32_t>(values.size()), 1, 1,
                 PixelType::Float};
}

TEST(Projection, KeepsTheMaximumAndNaN) {
    RecordingContext ctx;
    ctx.mip_axis = MipAxis::Z;
    const float nan = NAN;
    const std::vector<std::vector<float>> planes{{3, 1, 2}, {5, nan, 0}, {1, 4, 9}};
    for (std::uint32_t z = 0; z < planes.size(); ++z)
        ASSERT_TRUE(mip_step(ctx, parallel::PlaneRequest{std::nullopt, 0, 0, z, 1, 0},
                             float_plane(planes[z])));
    // Another time point closes the first projection; a plane of another size then fails.
    ASSERT_TRUE(
        mip_step(ctx, parallel::PlaneRequest{std::nullopt, 0, 0, 0, 2, 0}, float_plane({1, 1, 1})));
    auto differ =
        mip_step(ctx, parallel::PlaneRequest{std::nullopt, 0, 0, 1, 2, 0}, float_plane({1}));
    ASSERT_FALSE(differ);
    EXPECT_EQ(error::display_error(differ.error()),
              "usage error: --mip: the planes of one projection differ in size or type");
    mip_flush(ctx);
    ASSERT_EQ(ctx.planes.size(), 2u);
    EXPECT_EQ(ctx.planes[0].request.z, 0u);
    EXPECT_EQ(ctx.planes[0].request.t, 1u);
    EXPECT_EQ(ctx.planes[0].stats.count, 2u); // 5 and 9; the NaN stays
    EXPECT_EQ(ctx.planes[0].stats.non_finite, 1u);
    EXPECT_EQ(ctx.planes[0].stats.max, 9.0);
    EXPECT_EQ(ctx.planes[0].stats.min, 5.0);
}

TEST(DeclaredLevel, FirstCountingKeyWins) {
    struct Case {
        PixelType type;
        std::vector<std::pair<const char*, JsonValue>> extra;
        std::optional<double> level;
        const char* source;
    } cases[] = {
        {PixelType::Uint16,
         {{"significant_bits", JsonValue(12)}},
         4095,
         "images[].extra.significant_bits"},
        {PixelType::Uint16, {{"significant_bits", JsonValue(16)}}, std::nullopt, ""},
        {PixelType::Uint16, {{"significant_bits", JsonValue(0)}}, std::nullopt, ""},
        {PixelType::Uint16, {{"significant_bits", JsonValue(12.0)}}, std::nullopt, ""},
        {PixelType::Uint16,
         {{"bits_significant", JsonValue(10)}, {"significant_bits", JsonValue(12)}},
         1023,
         "images[].extra.bits_significant"},
        {PixelType::Uint8,
         {{"significant_bits", JsonValue("x")}, {"component_bit_count", JsonValue(7)}},
         127,
         "images[].extra.component_bit_count"},
        {PixelType::Float, {{"significant_bits", JsonValue(12)}}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ImageInfo im = fake_image(0, 1, 1);
        im.pixel_type = c.type;
        for (const auto& [k, v] : c.extra)
            im.extra.emplace(k, v);
        auto got = declared_level(im);
        ASSERT_EQ(got.has_value(), c.level.has_value()) << c.source;
        if (got) {
            EXPECT_EQ(got->level, *c.level);
            EXPECT_EQ(got->source, c.source);
        }
    }
}

TEST(PixelStats, PlaneListRules) {
    FakeImageDataset d;
    ImageInfo im = fake_image(0, 4, 4, 2, 3, 2);
    im.extra.emplace(
        "absent_planes",
        JsonValue(json::Array{JsonValue(json::Array{JsonValue(0), JsonValue(0), JsonValue(1)})}));
    d.images.push_back(im);
    const FileInfo info = *d.info();
    PixelStatsRequest request;
    auto all = pixel_stats(d, info, request, {});
    ASSERT_TRUE(all);
    ASSERT_EQ(all->planes.size(), 11u); // 12 less the absent one
    EXPECT_EQ(all->planes[0].request.t, 0u);
    EXPECT_EQ(all->planes[1].request.z, 1u); // (z 0, t 1) is absent; t varies fastest
    EXPECT_EQ(all->channels.size(), 2u);

    request.mip = MipAxis::T;
    auto projected = pixel_stats(d, info, request, {});
    ASSERT_TRUE(projected);
    EXPECT_EQ(projected->planes.size(), 6u);
    EXPECT_EQ(projected->channels[0].planes, 3u);

    struct Bad {
        PixelStatsRequest request;
        const char* message;
    } bad[] = {
        {PixelStatsRequest{{}, std::nullopt, std::nullopt, 0, 65537},
         "usage error: --bins 65537 is too many (at most 65536)"},
        {PixelStatsRequest{{}, 7}, "usage error: image 7 does not exist (the file has 1 images)"},
        {PixelStatsRequest{{"z=5"}}, "usage error: selection matches no planes"},
    };
    for (const Bad& b : bad) {
        auto r = pixel_stats(d, info, b.request, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(error::display_error(r.error()), b.message);
    }
    // Declared sizes of trillions of planes are refused before any read.
    FakeImageDataset huge;
    huge.images.push_back(fake_image(0, 1, 1, 1, 1u << 31, 1u << 31));
    auto refused = pixel_stats(huge, *huge.info(), PixelStatsRequest{}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Usage);
    EXPECT_EQ(huge.reads->load(), 0u);
}

} // namespace
} // namespace tarnwhistle::core::stats

#include "core/plate/well_stats.hpp"

#include <gtest/gtest.h>

#include "core/plate/plane_set.hpp"

#include "core/testing/fake_image_dataset.hpp"

namespace tarnwhistle::core::plate {
namespace {

using testing::fake_image;
using testing::FakeImageDataset;

JsonValue triples(std::vector<std::array<int, 3>> list) {
    json::Array out;
    for (const auto& t : list)
        out.push_back(JsonValue(json::Array{JsonValue(t[0]), JsonValue(t[1]), JsonValue(t[2])}));
    return JsonValue(std::move(out));
}

// Well B2 holds two fields (2 and 3 channels, one plane absent), well A1 one field whose plane has
// no file on disk.
FakeImageDataset plate() {
    FakeImageDataset d;
    ImageInfo a = fake_image(0, 6, 5, 2);
    a.extra.emplace("row", JsonValue("B"));
    a.extra.emplace("column", JsonValue(2));
    a.extra.emplace("field", JsonValue(1));
    a.extra.emplace("absent_planes", triples({{1, 0, 0}}));
    ChannelInfo dapi;
    dapi.index = 0;
    dapi.name = "DAPI";
    a.channels.push_back(dapi);
    ImageInfo b = fake_image(1, 6, 5, 3);
    b.extra.emplace("row", JsonValue("B"));
    b.extra.emplace("column", JsonValue(2));
    b.extra.emplace("field", JsonValue("+7"));
    ImageInfo c = fake_image(2, 6, 5, 1);
    c.extra.emplace("row", JsonValue("A"));
    c.extra.emplace("column", JsonValue("1"));
    c.extra.emplace("planes_missing", JsonValue(1));
    d.images = {a, b, c};
    return d;
}

stats::SampleSummary pooled(const FakeImageDataset& d,
                            std::vector<std::pair<std::uint32_t, std::uint32_t>> planes) {
    stats::SampleSummary s = stats::empty_summary(PixelType::Uint16, std::nullopt);
    for (auto [image, c] : planes)
        stats::merge_summary(s, stats::pooled_plane_summary(*d.read_plane(image, {c, 0, 0})));
    return s;
}

TEST(WellStats, RowsPerWellAndChannel) {
    const FakeImageDataset d = plate();
    auto out = well_stats(d, *d.info(), WellStatsQuery{}, {});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->rows.size(), 4u);
    struct Want {
        std::string well;
        std::uint32_t c;
        std::uint32_t fields;
        std::uint64_t planes;
        std::uint64_t missing;
    } want[] = {{"A1", 0, 0, 0, 1}, {"B2", 0, 2, 2, 0}, {"B2", 1, 1, 1, 0}, {"B2", 2, 1, 1, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        const WellStats& r = out->rows[i];
        EXPECT_EQ(r.row + std::to_string(r.column), want[i].well);
        EXPECT_EQ(r.c, want[i].c);
        EXPECT_EQ(r.fields, want[i].fields);
        EXPECT_EQ(r.planes, want[i].planes);
        EXPECT_EQ(r.planes_missing, want[i].missing);
        EXPECT_FALSE(r.image);
        EXPECT_EQ(r.mean.has_value(), r.planes > 0);
        EXPECT_EQ(r.saturated_fraction.has_value(), r.planes > 0);
    }
    const stats::SampleSummary b2c0 = pooled(d, {{0, 0}, {1, 0}});
    EXPECT_EQ(out->rows[1].count, b2c0.count);
    EXPECT_DOUBLE_EQ(*out->rows[1].mean, b2c0.mean);
    EXPECT_EQ(out->rows[1].min, b2c0.min);
    EXPECT_EQ(out->rows[1].channel, "DAPI");
    EXPECT_EQ(out->wells_without_data, std::vector<std::string>{out->rows[0].well});
    ASSERT_EQ(out->notes.size(), 2u);
    EXPECT_EQ(out->notes[0], "1 selected planes were never acquired or recorded by the instrument "
                             "(images[].extra.absent_planes) and are left out");
    EXPECT_EQ(out->notes[1], "1 selected planes have no file on disk (a partial copy) and are "
                             "skipped; `tarnwhistle check` lists them");
    EXPECT_EQ(out->columns.size(), 19u);
}

TEST(WellStats, RowsPerFieldAndChosenWells) {
    const FakeImageDataset d = plate();
    WellStatsQuery q;
    q.per_field = true;
    q.wells = {"b2", "B-02", "B2"};
    auto out = well_stats(d, *d.info(), q, {});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->rows.size(), 6u); // two fields × channels 0, 1, 2
    EXPECT_EQ(out->rows[0].field, 1u);
    EXPECT_EQ(out->rows[3].field, 7u);
    EXPECT_EQ(out->rows[2].image, 0u);
    EXPECT_EQ(out->rows[2].planes, 0u); // the 2-channel field has no channel 2
    EXPECT_FALSE(out->rows[2].channel);
    EXPECT_EQ(out->rows[1].planes, 0u); // absent
    EXPECT_EQ(out->rows[4].planes, 1u);
    EXPECT_EQ(out->columns.size(), 21u);
    EXPECT_TRUE(out->wells_without_data.empty());

    q.per_field = false;
    q.select = {"c=2"};
    q.wells = {};
    auto selected = well_stats(d, *d.info(), q, {});
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->rows.size(), 1u); // A1 has no channel 2 and gives no row
    EXPECT_EQ(selected->rows[0].c, 2u);
    EXPECT_EQ(selected->wells_without_data.size(), 1u);
}

TEST(WellStats, Refusals) {
    const FakeImageDataset d = plate();
    struct Case {
        std::vector<std::string> wells;
        std::vector<std::string> select;
        const char* message;
    } cases[] = {
        {{"A1", "C9"}, {}, "usage error: well 'C9' was not imaged on this plate (imaged: "},
        {{"AAA1"}, {}, "usage error: well 'AAA1' was not imaged"},
        {{"A0"}, {}, "usage error: well 'A0' was not imaged"},
        {{}, {"q=1"}, "usage error: unknown axis 'q'"},
    };
    for (const Case& c : cases) {
        WellStatsQuery q;
        q.wells = c.wells;
        q.select = c.select;
        auto r = well_stats(d, *d.info(), q, {});
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(error::display_error(r.error()).rfind(c.message, 0), 0u)
            << error::display_error(r.error());
    }
    FakeImageDataset loose;
    loose.images.push_back(fake_image(0, 2, 2));
    auto r = well_stats(loose, *loose.info(), WellStatsQuery{}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(error::display_error(r.error()),
              "stats: unsupported feature: per-well statistics of a Fake images file");
}

TEST(PlaneSet, ReadsTriplesAndTheWholeImageFlag) {
    ExtraMap extra;
    json::Array list{
        JsonValue(json::Array{JsonValue(0), JsonValue(0), JsonValue(1)}),
        JsonValue(json::Array{JsonValue(0), JsonValue(2), JsonValue(1), JsonValue(5)}),
        JsonValue(json::Array{JsonValue(0), JsonValue(1)}),
        JsonValue(json::Array{JsonValue(0), JsonValue("x"), JsonValue(2), JsonValue(3)}),
        JsonValue(
            json::Array{JsonValue(0), JsonValue(-1), JsonValue(2.5), JsonValue(1), JsonValue(1)}),
        JsonValue(4)};
    extra.emplace("absent_planes", JsonValue(list));
    extra.emplace("flat", JsonValue(json::Array{JsonValue(0), JsonValue(0), JsonValue(0)}));
    const PlaneSet set = plane_set(extra, "absent_planes");
    EXPECT_EQ(set, (PlaneSet{{0, 0, 1}, {0, 2, 3}, {0, 1, 1}}));
    EXPECT_TRUE(plane_set(extra, "flat").empty());
    EXPECT_TRUE(plane_set(extra, "missing").empty());

    ImageInfo im = fake_image(0, 1, 1, 1, 2);
    for (auto [value, whole] : {std::pair{JsonValue(2), true},
                                {JsonValue(1), false},
                                {JsonValue(0), false},
                                {JsonValue(-3), false},
                                {JsonValue("2"), false}}) {
        im.extra.insert_or_assign("planes_missing", value);
        EXPECT_EQ(missing_planes(im).second, whole);
    }
}

} // namespace
} // namespace tarnwhistle::core::plate

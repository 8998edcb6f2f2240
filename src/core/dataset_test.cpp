#include "core/dataset.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core {
namespace {

using error::display_error;

// A data set that implements only what has no shared default: one 4 x 4 uint16 image whose
// byte i holds i.
class ImagesOnly final : public Dataset {
public:
    mutable int plane_reads = 0;

    Result<FileInfo> info() const override { return FileInfo{}; }
    Result<JsonValue> vendor() const override { return JsonValue{}; }
    ProvenanceMap provenance() const override { return {}; }
    Result<std::vector<LsEntry>> entries() const override { return std::vector<LsEntry>{}; }
    Result<Plane> read_plane(std::uint32_t image, PlaneIndex) const override {
        ++plane_reads;
        if (image != 0) return fail(error::usage_error("image out of range"));
        auto bytes = Bytes::zeroed(32);
        if (!bytes) return fail(error::other_error("no memory"));
        for (std::size_t i = 0; i < 32; ++i)
            (*bytes)[i] = static_cast<std::uint8_t>(i);
        return Plane{std::move(*bytes), 4, 4, 1, PixelType::Uint16};
    }
    Result<CheckReport> check() const override { return CheckReport{}; }
    Result<CheckReport> check_structure() const override { return CheckReport{}; }
    std::optional<Assurance> assurance() const override { return std::nullopt; }
};

void expect_core_refusal(const Error& error, std::string_view what, std::string_view hint) {
    const auto* e = error.as<UnsupportedError>();
    ASSERT_NE(e, nullptr) << display_error(error);
    EXPECT_EQ(e->format, "core");
    EXPECT_EQ(e->what, what);
    ASSERT_TRUE(e->hint.has_value());
    EXPECT_EQ(*e->hint, hint);
    EXPECT_EQ(display_error(error), "core: unsupported feature: " + std::string(what));
}

TEST(DatasetDefaults, RefusalsCarryTheirExactTexts) {
    ImagesOnly d;
    struct Case {
        const char* operation;
        Error error;
        const char* what;
        const char* hint;
    };
    const Case cases[] = {
        {"read_table", d.read_table(0, 0, kNoLimit).error(), "tabular data",
         "This format exposes images, not tables."},
        {"read_trace", d.read_trace(0, 0, 0, kNoLimit).error(), "sampled signals",
         "This format does not expose traces."},
        {"read_spectrum_as_stored", d.read_spectrum_as_stored(0, 0).error(), "mass spectra",
         "This format exposes images, not spectra."},
        {"read_spectrum", d.read_spectrum(0, 0, true).error(), "mass spectra",
         "This format exposes images, not spectra."},
        {"read_plane_level", d.read_plane_level(0, {}, 1).error(), "pyramid level reads",
         "This format does not expose downsampled pyramid levels; read level 0."},
        {"read_attachment", d.read_attachment(0).error(), "attachments",
         "This format has no embedded attachments; `info --view structure` lists what the file "
         "contains."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        expect_core_refusal(c.error, c.what, c.hint);
    }
    EXPECT_EQ(d.plane_reads, 0);
}

TEST(DatasetDefaults, EmptyAnswers) {
    ImagesOnly d;
    EXPECT_TRUE(d.member_files().empty());
    EXPECT_FALSE(d.acquisition_state().has_value());
    auto levels = d.ms_levels(0);
    ASSERT_TRUE(levels.has_value());
    EXPECT_FALSE(levels->has_value());
    auto index = d.scan_index_for_number(0, 17);
    ASSERT_TRUE(index.has_value());
    EXPECT_FALSE(index->has_value());
    bool visited = false;
    auto listed = d.scans(0, 0, [&](const ScanHeader&) { return visited = true; });
    ASSERT_TRUE(listed.has_value());
    EXPECT_FALSE(*listed);
    EXPECT_FALSE(visited);
    EXPECT_FALSE(d.capability_flag());
    EXPECT_EQ(d.planes_per_chunk(3), 1u);
    EXPECT_FALSE(d.image_refusal(0).has_value());
    auto attachments = d.attachments();
    ASSERT_TRUE(attachments.has_value());
    EXPECT_TRUE(attachments->empty());
    auto frames = d.plane_metadata(0, true, 100);
    ASSERT_TRUE(frames.has_value());
    EXPECT_TRUE(frames->records.empty());
    EXPECT_EQ(frames->total, 0u);
    EXPECT_FALSE(d.experiment_facts().has_value());
    EXPECT_FALSE(d.plate_layout().has_value());
    const VariantFeatures features = d.variant_features();
    EXPECT_TRUE(features.rows.empty() && features.undecoded.empty() && features.assumed.empty() &&
                features.calibrations.empty() && features.inferred.empty());
    EXPECT_FALSE(d.set_reading_option(true));
    auto lock = d.set_lock_mass(445.12);
    ASSERT_TRUE(lock.has_value());
    EXPECT_FALSE(*lock);
    EXPECT_FALSE(d.is_strict());
}

TEST(DatasetDefaults, LevelZeroIsReadPlaneAndOtherLevelsReadNothing) {
    ImagesOnly d;
    auto plane = d.read_plane_level(0, {}, 0);
    ASSERT_TRUE(plane.has_value());
    EXPECT_EQ(plane->width, 4u);
    EXPECT_EQ(plane->data.size(), 32u);
    // Level 0 passes the reader's own error through.
    auto bad = d.read_plane_level(7, {}, 0);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), ErrorKind::Usage);
    // Level 1 refuses before any read, even for an image that does not exist.
    const int reads = d.plane_reads;
    auto level1 = d.read_plane_level(7, {}, 1);
    ASSERT_FALSE(level1.has_value());
    expect_core_refusal(level1.error(), "pyramid level reads",
                        "This format does not expose downsampled pyramid levels; read level 0.");
    EXPECT_EQ(d.plane_reads, reads);
}

TEST(DatasetDefaults, RegionReadCutsThePlane) {
    ImagesOnly d;
    auto cut = d.read_region_level(0, {}, 0, Region{1, 1, 2, 2});
    ASSERT_TRUE(cut.has_value()) << display_error(cut.error());
    EXPECT_EQ(cut->width, 2u);
    EXPECT_EQ(cut->height, 2u);
    const std::vector<std::uint8_t> expected{10, 11, 12, 13, 18, 19, 20, 21};
    EXPECT_EQ(std::vector<std::uint8_t>(cut->data.span().begin(), cut->data.span().end()),
              expected);

    auto past = d.read_region_level(0, {}, 0, Region{0, 0, 4, 5});
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(display_error(past.error()),
              "usage error: region 0,0,4,5 extends past image 0 level 0, which is 4 x 4 pixels; "
              "regions are in the pixel coordinates of the level read (`info` → "
              "images[].resolution_levels lists each level's size)");
}

TEST(DatasetDefaults, ReadRegionsStopsAtTheFirstFailure) {
    ImagesOnly d;
    const Region regions[] = {{0, 0, 1, 1}, {1, 0, 2, 1}, {3, 3, 2, 2}, {0, 0, 1, 1}};
    std::vector<std::uint32_t> widths;
    auto done = d.read_regions(0, {}, 0, regions, [&](Plane p) -> Result<void> {
        widths.push_back(p.width);
        return {};
    });
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind(), ErrorKind::Usage);
    EXPECT_EQ(widths, (std::vector<std::uint32_t>{1, 2}));

    // A visitor's error ends the loop too.
    int calls = 0;
    auto stopped = d.read_regions(0, {}, 0, regions, [&](Plane) -> Result<void> {
        ++calls;
        return fail(error::other_error("enough"));
    });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(display_error(stopped.error()), "enough");
    EXPECT_EQ(calls, 1);

    const int reads = d.plane_reads;
    EXPECT_TRUE(d.read_regions(0, {}, 0, {}, [](Plane) -> Result<void> { return {}; }));
    EXPECT_EQ(d.plane_reads, reads);
}

} // namespace
} // namespace tarnwhistle::core

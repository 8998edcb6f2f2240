#include "core/region/plane_metadata.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::region {
namespace {

// Image 0 has no records, image 1 has 250, image 2 has 3; image 9 fails.
class FramesDataset final : public Dataset {
public:
    Result<FileInfo> info() const override { return FileInfo{}; }
    Result<JsonValue> vendor() const override { return JsonValue{}; }
    ProvenanceMap provenance() const override { return {}; }
    Result<std::vector<LsEntry>> entries() const override { return std::vector<LsEntry>{}; }
    Result<Plane> read_plane(std::uint32_t, PlaneIndex) const override {
        return fail(error::usage_error("no planes"));
    }
    Result<CheckReport> check() const override { return CheckReport{}; }
    Result<CheckReport> check_structure() const override { return CheckReport{}; }
    std::optional<Assurance> assurance() const override { return std::nullopt; }

    Result<PlaneMetadata> plane_metadata(std::uint32_t image, bool limited,
                                         std::uint64_t limit) const override {
        if (image == 9) return fail(error::other_error("frame table unreadable"));
        const std::uint64_t total = image == 1 ? 250 : image == 2 ? 3 : 0;
        PlaneMetadata m;
        m.total = total;
        for (std::uint64_t i = 0; i < total && (!limited || i < limit); ++i)
            m.records.emplace_back(i);
        return m;
    }
};

ImageInfo image(std::uint32_t index) {
    ImageInfo i;
    i.index = index;
    i.extra.emplace("frames", "stale");
    return i;
}

TEST(PlaneMetadata, AttachesRecordsTotalsAndTruncation) {
    std::vector<ImageInfo> images{image(0), image(1), image(2)};
    ASSERT_TRUE(attach_plane_metadata(images, FramesDataset{}, 100).has_value());

    EXPECT_EQ(images[0].extra.size(), 1u); // no records: left unchanged
    EXPECT_EQ(images[0].extra.at("frames"), JsonValue("stale"));

    const auto* frames = images[1].extra.at("frames").as_array();
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(frames->size(), 100u);
    EXPECT_EQ(images[1].extra.at("frame_records_total"), JsonValue(250u));
    EXPECT_EQ(images[1].extra.at("frames_truncated"), JsonValue(true));

    EXPECT_EQ(images[2].extra.at("frames").as_array()->size(), 3u);
    EXPECT_EQ(images[2].extra.count("frames_truncated"), 0u);
}

TEST(PlaneMetadata, FirstErrorStopsTheWalk) {
    std::vector<ImageInfo> images{image(9), image(1)};
    auto r = attach_plane_metadata(images, FramesDataset{}, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error::display_error(r.error()), "frame table unreadable");
    EXPECT_EQ(images[1].extra.at("frames"), JsonValue("stale"));
}

} // namespace
} // namespace tarnwhistle::core::region

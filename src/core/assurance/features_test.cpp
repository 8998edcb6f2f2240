#include "core/assurance/features.hpp"

#include <gtest/gtest.h>

#include "core/assurance/field_path.hpp"

namespace tarnwhistle::core::assurance {
namespace {

TEST(VariantFeatures, RowsMergeByKindAndTrimmedLabel) {
    VariantFeatures f;
    push_variant_feature(f, VariantKind::Codec, " zstd ", {OutputKind::Pixels});
    push_variant_feature(f, VariantKind::Codec, "zstd", {OutputKind::Metadata, OutputKind::Pixels});
    push_variant_feature(f, VariantKind::Writer, "   ");
    push_variant_feature(f, VariantKind::Writer, "");
    push_entry(f, VariantKind::Record, "zstd", std::nullopt);
    push_entry(f, VariantKind::Codec, "lz4", OutputKind::Tables);
    ASSERT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.rows[0].label, "zstd");
    EXPECT_EQ(f.rows[0].codes, (std::vector<OutputKind>{OutputKind::Metadata, OutputKind::Pixels}));
    EXPECT_EQ(f.rows[1].kind, VariantKind::Record);
    EXPECT_TRUE(f.rows[1].codes.empty());
    EXPECT_EQ(f.rows[2].codes, std::vector<OutputKind>{OutputKind::Tables});
}

TEST(VariantFeatures, MergeKeepsFirstEntriesAndAddsDerivationRowsForNotes) {
    VariantFeatures into;
    into.undecoded = {{"X", {OutputKind::Pixels}, "first"}};
    VariantFeatures from;
    push_variant_feature(from, VariantKind::Writer, "Velox");
    from.undecoded = {{"X", {}, "second"}, {"Y", {}, "y"}};
    from.assumed = {{"a", "1"}, {"a", "2"}};
    from.calibrations = {{"gain", CalibrationStatus::Applied, {}, ""},
                         {"gain", CalibrationStatus::NotApplied, {}, ""}};
    from.inferred = {{"tables[0].extra.reads[1].mode", "label keywords", ""},
                     {"tables[3].extra.reads[0].mode", "label keywords", ""},
                     {"tables[3].extra.reads[0].mode", "label keywords", "repeat"}};
    merge_features(into, std::move(from));
    ASSERT_EQ(into.undecoded.size(), 2u);
    EXPECT_EQ(into.undecoded[0].detail, "first");
    EXPECT_EQ(into.assumed.size(), 1u);
    EXPECT_EQ(into.assumed[0].detail, "1");
    ASSERT_EQ(into.calibrations.size(), 1u);
    EXPECT_EQ(into.calibrations[0].status, CalibrationStatus::Applied);
    ASSERT_EQ(into.rows.size(), 2u);
    EXPECT_EQ(into.rows[1].kind, VariantKind::Derivation);
    EXPECT_EQ(into.rows[1].label, "tables[].extra.reads[].mode by label keywords");
    EXPECT_EQ(into.inferred.size(), 2u);
}

TEST(FieldPath, ParseGenericAndOutputs) {
    using info::SegmentSelector;
    const auto p = parse_field_path("images[].size_x");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], (info::FieldPathSegment{"images", SegmentSelector::EveryElement, 0}));
    EXPECT_EQ(p[1], (info::FieldPathSegment{"size_x", SegmentSelector::Whole, 0}));
    struct Case {
        const char* text;
        SegmentSelector selector;
        std::uint64_t index;
    };
    const Case cases[] = {{"traces[0]", SegmentSelector::OneElement, 0},
                          {"t[+12]", SegmentSelector::OneElement, 12},
                          {"t[3]]", SegmentSelector::OneElement, 3},
                          {"t[+]", SegmentSelector::EveryElement, 0},
                          {"t[-1]", SegmentSelector::EveryElement, 0},
                          {"t[x]", SegmentSelector::EveryElement, 0},
                          {"t[18446744073709551616]", SegmentSelector::EveryElement, 0},
                          {"t[18446744073709551615]", SegmentSelector::OneElement, UINT64_MAX}};
    for (const Case& c : cases) {
        const auto s = parse_field_path(c.text);
        ASSERT_EQ(s.size(), 1u) << c.text;
        EXPECT_EQ(s[0].selector, c.selector) << c.text;
        EXPECT_EQ(s[0].index, c.index) << c.text;
    }
    EXPECT_EQ(generic_path("images[0].name"), "images[].name");
    EXPECT_EQ(generic_path("a[1][2]"), "a[][]");
    EXPECT_EQ(outputs_text({OutputKind::Pixels, OutputKind::Traces}), "pixels,traces");
    EXPECT_EQ(outputs_text({}), "");
    std::vector<Withheld> w;
    push_withheld(w, "a", "first");
    push_withheld(w, "a", "second");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reason, "first");
}

} // namespace
} // namespace tarnwhistle::core::assurance

#include "core/experiment/context.hpp"

#include <gtest/gtest.h>

#include "core/experiment/test_support.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using testing::extra;

FileInfo table_file(std::string_view extra_json) {
    FileInfo info;
    TableInfo t;
    t.name = "Results";
    t.extra = extra(extra_json);
    info.tables.push_back(t);
    return info;
}

TEST(DerivationContext, PathsWalkTheSummaryTree) {
    FileInfo info = table_file(R"({"sample_name": "Std 1", "list": [[1, 2], {"a": null}]})");
    info.images.resize(2);
    info.images[1].name = "second";
    const DerivationContext ctx(info, {});
    struct Case {
        const char* path;
        const char* want; // JSON text, or nullptr for nothing found
    };
    const Case cases[] = {
        {"images[1].name", "\"second\""},
        {"images[+1].name", "\"second\""},
        {"images[2].name", nullptr},
        {"images[].name", nullptr},
        {"images[1x].name", nullptr},
        {"images[1", nullptr},
        {"images[99999999999999999999].name", nullptr},
        {"tables[0].extra.list[0][1]", "2"},
        {"tables[0].extra.list[1].a", "null"},
        {"tables[0].name.x", nullptr},
        {"format.family", "\"\""},
        {"spectra", nullptr}, // empty lists are left out of the tree
    };
    for (const Case& c : cases) {
        const JsonValue* v = walk_path(ctx.tree, c.path);
        if (c.want == nullptr) {
            EXPECT_EQ(v, nullptr) << c.path;
        } else {
            ASSERT_NE(v, nullptr) << c.path;
            EXPECT_EQ(json::to_text(*v), c.want) << c.path;
        }
    }

    // A null counts as missing; a trace path falls back to the first table without traces.
    EXPECT_FALSE(lookup_path(ctx, "tables[0].extra.list[1].a"));
    const auto fallback = lookup_path(ctx, "traces[0].extra.sample_name");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->path, "tables[0].extra.sample_name");

    FileInfo with_trace = info;
    with_trace.traces.emplace_back();
    const DerivationContext trace_ctx(with_trace, {});
    EXPECT_FALSE(lookup_path(trace_ctx, "traces[0].extra.sample_name"));
}

TEST(DerivationContext, ValueTexts) {
    struct Case {
        JsonValue value;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {JsonValue("  Sample   12 "), "Sample 12"},
        {JsonValue("a\u00A0\u2003b"), "a b"},
        {JsonValue(12), "12"},
        {JsonValue(0.5), "0.5"},
        {JsonValue(3.0), "3.0"},
        {JsonValue(0), std::nullopt},
        {JsonValue(-1), std::nullopt},
        {JsonValue("N/A"), std::nullopt},
        {JsonValue("XXX"), std::nullopt},
        {JsonValue(true), std::nullopt},
        {JsonValue(nullptr), std::nullopt},
        {JsonValue(json::Array{}), std::nullopt},
        {JsonValue(json::Object{}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_text(c.value), c.want) << json::to_text(c.value);
}

TEST(DerivationContext, OriginsTakeTheEvidenceOfTheNearestGenericPath) {
    EXPECT_EQ(generic_path("images[12].channels[3].name"), "images[].channels[].name");
    FileInfo info;
    const ProvenanceMap provenance{{"images[0].name", EvidenceKind::Spec},
                                   {"images[1].name", EvidenceKind::Inferred},
                                   {"traces[0].extra", EvidenceKind::VendorImpl},
                                   {"traces[0].extra.operator.family", EvidenceKind::Spec}};
    DerivationContext ctx(info, provenance);
    record_origin(ctx, "sample.id", "images[0].name");
    record_origin(ctx, "acquisition.operator", "traces[0].extra.operator.given");
    record_origin(ctx, "sample.name", "tables[0].name");
    record_inferred(ctx, "instrument.vendor", "format.vendor");
    EXPECT_EQ(testing::provenance_text(ctx.experiment),
              "acquisition.operator=vendor-impl:traces[0].extra.operator.given; "
              "instrument.vendor=inferred:format.vendor; "
              "sample.id=inferred:images[0].name; "
              "sample.name=inferred:tables[0].name");
}

TEST(DerivationContext, TextSearches) {
    const FileInfo info = table_file(R"({
        "a": "   ", "b": "Position 3", "c": "Donor 7",
        "vendor_keywords": {"TEXT": {"SAMPLE ID": "S-1", "$TBNM": "x"},
                            "Keywords": {"Tube Name": "Tube_3"},
                            "Other": "not a group"}})");
    const DerivationContext ctx(info, {});
    const auto first = first_text(ctx, {"tables[0].extra.missing", "tables[0].extra.a",
                                        "tables[0].extra.b", "tables[0].extra.c"});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "Position 3");
    const auto specific = first_specific_text(ctx, {"tables[0].extra.b", "tables[0].extra.c"});
    ASSERT_TRUE(specific);
    EXPECT_EQ(specific->path, "tables[0].extra.c");

    // The order of the names decides before the order of the groups.
    const auto keyword = vendor_keyword(ctx, {"TUBE NAME", "SAMPLE ID"});
    ASSERT_TRUE(keyword);
    EXPECT_EQ(keyword->text, "Tube_3");
    EXPECT_EQ(keyword->path, "tables[0].extra.vendor_keywords.Keywords.Tube Name");
    EXPECT_FALSE(vendor_keyword(ctx, {"TUBE"}));

    FileInfo many;
    many.images.resize(20);
    const auto paths = instrument_paths(many, "model", {"tables[0].extra.model"});
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths[7], "images[7].instrument.model");
    EXPECT_EQ(paths[8], "spectra[0].instrument.model");
    EXPECT_EQ(paths[9], "tables[0].extra.model");
}

} // namespace
} // namespace tarnwhistle::core::experiment

#include "core/assurance/strict_dataset.hpp"

#include <gtest/gtest.h>

#include "core/assurance/fake_dataset_for_tests.hpp"
#include "core/assurance/test_support.hpp"
#include "core/session/wrap_strict.hpp"

namespace tarnwhistle::core::assurance {
namespace {

using testing::FakeDataset;
using testing::FakeState;
using testing::register_spec;

constexpr char kHeaderHint[] = "--strict needs the file's header to assess it; run `tarnwhistle "
                               "check FILE` to see what is wrong.";

void expect_refusal(const Error& e, const std::string& what, const std::string& hint) {
    const auto* u = e.as<UnsupportedError>();
    ASSERT_NE(u, nullptr) << error::display_error(e);
    EXPECT_EQ(u->what, what);
    EXPECT_EQ(u->hint, hint);
    EXPECT_EQ(u->format, "strict");
}

TEST(StrictDataset, AFileWhoseHeaderFailsRefusesEveryCheckedOutput) {
    auto state = std::make_shared<FakeState>();
    state->info = fail(error::corrupt_error("tiff", "bad magic", 0));
    const std::string inner_text = error::display_error(state->info.error());
    DatasetPtr wrapped = session::wrap_strict(std::make_unique<FakeDataset>(state));
    const auto& strict = dynamic_cast<const StrictDataset&>(*wrapped);
    EXPECT_EQ(strict.format(), "unknown");
    EXPECT_EQ(strict.header_error(), inner_text);
    EXPECT_TRUE(wrapped->is_strict());
    EXPECT_FALSE(wrapped->assurance());

    auto header_what = [&](std::string_view kind) {
        return "returning " + std::string(kind) + " from a file whose header could not be read (" +
               inner_text + ")";
    };
    auto level = wrapped->read_plane_level(0, {}, 0);
    ASSERT_FALSE(level);
    expect_refusal(level.error(), header_what("pixels"), kHeaderHint);
    struct Case {
        const char* kind;
        Error error;
    };
    const Case refused[] = {
        {"metadata", wrapped->info().error()},
        {"metadata", wrapped->vendor().error()},
        {"metadata", wrapped->plane_metadata(0, true, 1).error()},
        {"pixels", wrapped->read_plane(0, {}).error()},
        {"pixels", wrapped->read_region_level(0, {}, 0, Region{0, 0, 1, 1}).error()},
        {"pixels", wrapped->read_regions(0, {}, 0, {}, nullptr).error()},
        {"spectra", wrapped->read_spectrum(0, 0, false).error()},
        {"spectra", wrapped->read_spectrum_as_stored(0, 0).error()},
        {"spectra", wrapped->ms_levels(0).error()},
        {"spectra", wrapped->scan_index_for_number(0, 1).error()},
        {"spectra", wrapped->scans(0, 0, nullptr).error()},
        {"traces", wrapped->read_trace(0, 0, 0, 1).error()},
        {"tables", wrapped->read_table(0, 0, 1).error()},
    };
    for (const Case& c : refused)
        expect_refusal(c.error, header_what(c.kind), kHeaderHint);
    // What check and listing need still passes.
    EXPECT_EQ(wrapped->entries()->size(), 2u);
    EXPECT_EQ(wrapped->check()->format, "fake");
    EXPECT_EQ(wrapped->check_structure()->format, "fake");
    EXPECT_TRUE(wrapped->provenance().empty());
}

TEST(StrictDataset, RefusalsNameTheReasonsTaggedWithTheKind) {
    Assurance a;
    a.summary = "the summary";
    a.strict_refuses = {OutputKind::Pixels, OutputKind::Spectra};
    a.reasons = {
        "[pixels] first text",           "untagged",           "[metadata,pixels] second text",
        "[metadata, pixels] third text", "[pixelsx] not this", "[pixels]no blank"};
    const std::string hint =
        "--strict (MCP strict: true) refuses pixels that no independent reader has confirmed for "
        "this kind of file. Rerun without --strict to read them anyway and treat them as "
        "unverified (`info --json` → assurance says why), or check them against another reader.";
    auto pixels = strict_check("czi", a, std::nullopt, OutputKind::Pixels);
    ASSERT_FALSE(pixels);
    expect_refusal(pixels.error(),
                   "returning pixels from a czi file outside the validated variants (first text; "
                   "second text)",
                   hint);
    auto spectra = strict_check("czi", a, std::nullopt, OutputKind::Spectra);
    ASSERT_FALSE(spectra);
    EXPECT_EQ(spectra.error().as<UnsupportedError>()->what,
              "returning spectra from a czi file outside the validated variants (the summary)");
    EXPECT_TRUE(strict_check("czi", a, std::nullopt, OutputKind::Metadata));
    EXPECT_TRUE(strict_check("czi", a, std::nullopt, OutputKind::Tables));
    EXPECT_TRUE(strict_check("czi", std::nullopt, std::nullopt, OutputKind::Pixels));
}

constexpr CorpusRow kRows[] = {{"1.0", 3, 1, 3, VariantKind::FormatVersion}};
constexpr FormatSpec kSpec{"strict-test", kRows, nullptr, 0, ReaderConfidence::High};

TEST(StrictDataset, TheAssuranceIsFixedAtWrapTime) {
    register_spec(kSpec);
    auto state = std::make_shared<FakeState>();
    FileInfo info;
    info.format.id = "strict-test";
    state->info = info;
    state->features.rows = {{"1.0", {}, VariantKind::FormatVersion},
                            {"lzw", {OutputKind::Pixels}, VariantKind::Codec}};
    DatasetPtr wrapped = session::wrap_strict(std::make_unique<FakeDataset>(state));
    EXPECT_EQ(dynamic_cast<const StrictDataset&>(*wrapped).format(), "strict-test");
    ASSERT_TRUE(wrapped->assurance());
    EXPECT_EQ(wrapped->assurance()->strict_refuses, std::vector<OutputKind>{OutputKind::Pixels});
    auto plane = wrapped->read_plane(0, {});
    ASSERT_FALSE(plane);
    EXPECT_EQ(plane.error().as<UnsupportedError>()->what,
              "returning pixels from a strict-test file outside the validated variants (codec "
              "lzw: never seen in a development-corpus file, so how it is decoded is "
              "unvalidated)");
    EXPECT_TRUE(wrapped->info());
    EXPECT_TRUE(wrapped->read_table(0, 0, 1));

    state->features.rows.pop_back(); // the file now looks validated; the judgement stays
    EXPECT_FALSE(wrapped->read_plane(0, {}));
    EXPECT_EQ(wrapped->assurance()->level, AssuranceLevel::Unvalidated);
    EXPECT_EQ(wrapped->variant_features().rows.size(), 1u); // passed through, unchecked
}

} // namespace
} // namespace tarnwhistle::core::assurance

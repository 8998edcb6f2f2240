#include "core/assurance/withhold.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/assurance/fake_dataset_for_tests.hpp"
#include "core/assurance/strict_dataset.hpp"
#include "core/assurance/test_support.hpp"

namespace tarnwhistle::core::assurance {
namespace {

using testing::FakeDataset;
using testing::FakeState;

constexpr CorpusRow kRows[] = {{"1.0", 3, 1, 3, VariantKind::FormatVersion}};
constexpr FormatSpec kSpec{"withhold-test", kRows, nullptr, 0, ReaderConfidence::High};

// A file of three images and one trace whose reader assumed the given fields.
std::shared_ptr<FakeState> file_assuming(std::vector<std::string> fields) {
    testing::register_spec(kSpec);
    auto state = std::make_shared<FakeState>();
    FileInfo info;
    info.path = "f.x";
    info.format.id = "withhold-test";
    info.images.resize(3);
    info.images[0].time_increment_s = 1.0;
    info.images[1].time_increment_s = std::nan("");
    info.images[2].time_increment_s = 2.0;
    for (std::uint32_t i = 0; i < 3; ++i)
        info.images[i].index = i;
    info.traces.resize(1);
    info.traces[0].name = "ch";
    info.traces[0].sample_rate_hz = 1000.0;
    info.notes = {"first"};
    state->info = info;
    state->features.rows = {{"1.0", {}, VariantKind::FormatVersion}};
    for (std::string& f : fields)
        state->features.assumed.push_back({std::move(f), "guessed"});
    return state;
}

struct Opened {
    std::shared_ptr<FakeState> state;
    DatasetPtr dataset;
    InfoOutput output;
};

Opened open(std::shared_ptr<FakeState> state, bool strict) {
    DatasetPtr d = std::make_unique<FakeDataset>(state);
    if (strict) d = StrictDataset::wrap(std::move(d));
    InfoOutput out = withhold_unconfirmed(*d, *state->info);
    return {std::move(state), std::move(d), std::move(out)};
}

TEST(WithholdUnconfirmed, CountsChangedValuesAndListsEveryField) {
    const Opened o = open(file_assuming({"images[].time_increment_s", "traces[].extra.x"}), true);
    const InfoOutput& out = o.output;
    // The second image's time increment was already null (NaN): two values changed.
    EXPECT_EQ(out.notes,
              (std::vector<std::string>{
                  "first", "--strict withheld 2 value(s) (null here) that no independent reader "
                           "has confirmed: images[].time_increment_s, traces[].extra.x; rerun "
                           "without --strict to see them"}));
    for (const ImageInfo& im : out.images)
        EXPECT_FALSE(im.time_increment_s);
    ASSERT_TRUE(out.assurance);
    EXPECT_EQ(out.assurance->strict_withholds.size(), 2u);
}

TEST(WithholdUnconfirmed, NothingMatchedOrNotStrictLeavesTheOutputAlone) {
    for (bool strict : {false, true}) {
        const Opened o =
            open(file_assuming(strict ? std::vector<std::string>{"images[].objective"}
                                      : std::vector<std::string>{"images[].time_increment_s"}),
                 strict);
        EXPECT_EQ(o.output.notes, std::vector<std::string>{"first"});
        EXPECT_EQ(o.output.images[0].time_increment_s, 1.0);
        EXPECT_EQ(o.output.assurance->strict_withholds.size(), 1u);
    }
}

TEST(WithholdUnconfirmed, AValueThatCannotBeNullIsShownWithANoteNeverSilently) {
    Opened o = open(file_assuming({"traces[0].sample_rate_hz", "traces[].name"}), true);
    // The name may be withheld; the sample rate may not be null, so it stays and is named.
    EXPECT_EQ(o.output.traces[0].sample_rate_hz, 1000.0);
    EXPECT_FALSE(o.output.traces[0].name);
    EXPECT_EQ(o.output.notes,
              (std::vector<std::string>{
                  "first",
                  "--strict withheld 1 value(s) (null here) that no independent reader has "
                  "confirmed: traces[].name; rerun without --strict to see them",
                  "--strict could not withhold traces[0].sample_rate_hz: the info output needs a "
                  "value there, so the unconfirmed value is shown; treat it as unverified"}));

    o = open(file_assuming({"traces[0].sample_rate_hz"}), true);
    EXPECT_EQ(o.output.traces[0].name, "ch");
    EXPECT_EQ(o.output.notes,
              (std::vector<std::string>{
                  "first", "--strict could not withhold traces[0].sample_rate_hz: the info output "
                           "needs a value there, so the unconfirmed value is shown; treat it as "
                           "unverified"}));
}

TEST(WithholdUnconfirmed, ExperimentAndPlate) {
    auto state = file_assuming({});
    FileInfo info = *state->info;
    Experiment facts;
    facts.notes = {"only a note"};
    state->facts = facts;
    state->info = FileInfo{};
    state->info->format.id = "withhold-test";
    Opened o = open(state, false);
    EXPECT_FALSE(o.output.experiment); // notes alone do not keep it
    EXPECT_FALSE(o.output.acquisition);
    EXPECT_FALSE(o.output.images_total);
    state->info = info;
    o = open(state, false);
    EXPECT_FALSE(o.output.plate); // the images carry no wells

    for (ImageInfo& im : info.images) {
        im.extra.emplace("row", "B");
        im.extra.emplace("column", 2);
    }
    state->info = info;
    o = open(state, false);
    ASSERT_TRUE(o.output.plate);
    EXPECT_EQ(o.output.plate->wells[0].well, "B02");
    EXPECT_EQ(o.output.plate->field_count, 3u);

    PlateSummary layout;
    layout.name = "from the file";
    state->plate = layout;
    o = open(state, false);
    ASSERT_TRUE(o.output.plate);
    EXPECT_EQ(o.output.plate->name, "from the file");

    facts.sample = Sample{};
    facts.sample->name = "S";
    state->facts = facts;
    o = open(state, false);
    ASSERT_TRUE(o.output.experiment);
    EXPECT_EQ(o.output.experiment->sample->name, "S");
}

} // namespace
} // namespace tarnwhistle::core::assurance

// The in-memory value tree of the info output agrees key for key with its JSON text.

#include <limits>

#include <gtest/gtest.h>

#include "core/info/output_value.hpp"
#include "core/info/random_output_for_tests.hpp"
#include "core/json/parse.hpp"
#include "lib/json/records.hpp"

namespace tarnwhistle::native::json {
namespace {

TEST(InfoOutputValue, TreeEqualsTheParsedText) {
    for (std::uint64_t seed = 0; seed < 2000; ++seed) {
        const core::InfoOutput info = core::info::testing::RandomOutput(seed).output();
        const std::string text = info_output_text(info);
        auto parsed = core::json::parse(text);
        ASSERT_TRUE(parsed.has_value()) << "seed " << seed;
        ASSERT_EQ(core::info::output_to_value(info), *parsed) << "seed " << seed << ": " << text;
    }
}

TEST(InfoOutputValue, NonFiniteFloatsAreNullInBoth) {
    core::InfoOutput info;
    core::TraceInfo trace;
    trace.sample_rate_hz = std::numeric_limits<double>::quiet_NaN();
    trace.start_s = std::numeric_limits<double>::infinity();
    info.traces = {trace};
    core::AcquisitionState state;
    state.window_s = -std::numeric_limits<double>::infinity();
    info.acquisition = state;
    auto parsed = core::json::parse(info_output_text(info));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(core::info::output_to_value(info), *parsed);
}

} // namespace
} // namespace tarnwhistle::native::json

// Every gate of the Gating-ML 2.0 compliance set, evaluated on its data file, must give the
// published membership of every event.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fcs/gating_events.hpp"
#include "fcs/gating_parameters.hpp"
#include "fcs/gating_plan.hpp"
#include "fcs/gatingml_reader.hpp"

namespace tarnwhistle::fcs::gating {
namespace {

namespace fs = std::filesystem;

const fs::path kSet = fs::path(TW_SAMPLES_DIR) / "fcs" / "gating-ml";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint8_t> truth(const fs::path& p) {
    std::vector<std::uint8_t> out;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line != "\r") out.push_back(line[0] == '1' ? 1 : 0);
    return out;
}

TEST(GatingMlCompliance, EveryGateMatchesItsPublishedMembership) {
    if (!fs::exists(kSet / "data1.fcs")) {
        if (std::getenv("CI")) FAIL() << "the compliance set is missing: " << kSet;
        GTEST_SKIP() << "no compliance set at " << kSet;
    }
    auto fcs = open_fcs((kSet / "data1.fcs").string());
    ASSERT_TRUE(fcs) << core::error::display_error(fcs.error());
    const auto& ds = fcs->parsed.file.data_sets.at(0);
    auto columns = read_events(*fcs, 0, 0, *ds.tot);
    ASSERT_TRUE(columns);
    analysis::to_scale_values(ds, *columns);
    std::vector<std::span<const double>> spans(columns->begin(), columns->end());
    const auto names = parameter_names(ds);
    const auto file_matrix = compensation::comp_keyword(ds);

    std::set<std::string> checked;
    for (const auto& entry : fs::directory_iterator(kSet / "gates")) {
        SCOPED_TRACE(entry.path().filename().string());
        auto doc = gatingml::parse_document(slurp(entry.path()));
        ASSERT_TRUE(doc) << core::error::display_error(doc.error());
        auto plan = evaluate::evaluate_gates(*doc, names, file_matrix ? &*file_matrix : nullptr);
        ASSERT_TRUE(plan) << core::error::display_error(plan.error());
        auto members = evaluate::run_plan(*plan, spans);
        ASSERT_TRUE(members);
        for (std::size_t i = 0; i < doc->populations.size(); ++i) {
            const auto& name = doc->populations[i].name;
            const auto expected_path = kSet / "truth" / ("Results_" + name + ".txt");
            if (!fs::exists(expected_path)) continue;
            SCOPED_TRACE(name);
            const auto expected = truth(expected_path);
            ASSERT_EQ(expected.size(), (*members)[i].size());
            std::size_t wrong = 0, first_wrong = expected.size();
            for (std::size_t e = 0; e < expected.size(); ++e)
                if (expected[e] != (*members)[i][e]) {
                    if (wrong++ == 0) first_wrong = e;
                }
            EXPECT_EQ(wrong, 0u) << "first differing event " << first_wrong;
            checked.insert(name);
        }
    }
    // Every truth file belongs to one gate of the set.
    std::size_t truths = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(kSet / "truth"))
        ++truths;
    EXPECT_EQ(checked.size(), truths);
}

} // namespace
} // namespace tarnwhistle::fcs::gating

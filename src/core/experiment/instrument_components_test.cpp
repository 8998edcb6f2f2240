#include "core/experiment/instrument_components.hpp"

#include <gtest/gtest.h>

#include "core/experiment/measurement_text.hpp"
#include "core/experiment/test_support.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using testing::extra;
using Texts = std::vector<std::string>;

// Every term list of the kind, flattened, passing by whatever is not a component with terms.
Texts terms_of(std::string_view json, std::string_view kind) {
    const ExtraMap map = extra(json);
    Texts out;
    for (const json::Array* terms : component_terms(map, kind))
        for (std::string& t : lowercase_texts(*terms))
            out.push_back(std::move(t));
    return out;
}

TEST(InstrumentComponents, TermListsOfOneKindAcrossConfigurations) {
    constexpr std::string_view kConfigs = R"({"instrument_configurations": [
        {"components": [{"kind": "source", "terms": ["ESI"]},
                        {"kind": "analyzer", "terms": ["Orbitrap", "FTMS"]},
                        {"kind": "analyzer", "terms": "not a list"},
                        {"kind": "analyzer"},
                        {"terms": ["no kind"]},
                        "not an object"]},
        {"components": "not a list"},
        7,
        {"components": [{"kind": "analyzer", "terms": ["ITMS"]}]}]})";
    EXPECT_EQ(terms_of(kConfigs, "analyzer"), (Texts{"orbitrap", "ftms", "itms"}));
    EXPECT_EQ(terms_of(kConfigs, "source"), (Texts{"esi"}));
    EXPECT_TRUE(terms_of(kConfigs, "detector").empty());
    EXPECT_TRUE(terms_of(R"({"instrument_configurations": null})", "source").empty());
    EXPECT_TRUE(terms_of(R"({"instrument_configurations": {}})", "source").empty());

    EXPECT_EQ(present_member(extra(R"({"a": null})"), "a"), nullptr);
    EXPECT_EQ(present_member(extra(R"({"a": 1})"), "b"), nullptr);
    ASSERT_NE(present_member(extra(R"({"a": 1})"), "a"), nullptr);
}

} // namespace
} // namespace tarnwhistle::core::experiment

#pragma once
// Tests that compare with an independent tool (an oracle) or read the shared samples skip on a
// developer's machine that lacks them, but fail under CI=true: CI installs every oracle, so a
// missing one there is a broken setup, not a reason to pass. Only the unit tests include this.

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace tarnwhistle::core::testing {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace tarnwhistle::core::testing

// Ends the test unless `present`: a skip naming `what`, or a failure under CI=true. Usable in a
// test body or a fixture's SetUp.
#define TW_REQUIRE_ORACLE(present, what)                                                           \
    do {                                                                                           \
        if (!(present)) {                                                                          \
            if (::tarnwhistle::core::testing::in_ci()) {                                           \
                FAIL() << (what) << " is missing, and CI=true needs every oracle";                 \
            } else {                                                                               \
                GTEST_SKIP() << (what) << " is missing";                                           \
            }                                                                                      \
        }                                                                                          \
    } while (false)

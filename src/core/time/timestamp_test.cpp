#include "core/time/timestamp.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace tarnwhistle::core::time {
namespace {

TEST(ParseTimestamp, ReadsTheAcceptedForms) {
    struct Case {
        const char* text;
        double want;
    };
    const double jan1 = 1704067200; // 2024-01-01T00:00:00Z
    const Case cases[] = {
        {"1970-01-01T00:00:00", 0},
        {"1970-01-01 00:00:00Z", 0},
        {"1970-01-01T00:00:00z", 0},
        {"2024-01-01T00:00:00Z", jan1},
        {"2024-01-01T00:00:00+01:00", jan1 - 3600},
        {"2024-01-01T00:00:00-01:00", jan1 + 3600},
        {"2024-01-01T00:00:00+05:30", jan1 - 19800},
        {"2024-01-01T12:30:45.25", jan1 + 45045.25},
        {"2024-01-01T12:30:45.5Z", jan1 + 45045.5},
        {"  2024-01-01T12:30:45Z  ", jan1 + 45045},
        {"2024-01-01T12.30.45", jan1 + 45045}, // separators of the time are not examined
        {"2024-01-01T23:59:60", jan1 + 86400}, // a leap second
        {"2024-02-29T00:00:00", jan1 + 59 * 86400},
        {"2000-02-29T00:00:00", 951782400},
        {"1969-12-31T23:59:59", -1},
        {"1900-01-01T00:00:00", -2208988800},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_timestamp(c.text), std::optional<double>(c.want)) << c.text;
}

TEST(ParseTimestamp, RefusesOtherFormsAndImpossibleMoments) {
    const char* refused[] = {
        "2024-01-01T12:30:45.",       // a point without digits
        "2024-01-01T12:30:45+0100",   // zone without its colon
        "2024-01-01T12:30:45 +01:00", // a blank before the zone
        "2024-01-01T12:30:45 UTC",    "2024-01-01",
        "2024-01-01t12:30:45",        "2024/01/01T12:30:45",
        "2024-13-01T00:00:00",        "2024-00-10T00:00:00",
        "2024-01-32T00:00:00",        "2024-01-00T00:00:00",
        "2024-02-30T00:00:00", // days beyond the month
        "2024-02-31T00:00:00",
        "2023-02-29T00:00:00", // not a leap year
        "1900-02-29T00:00:00",        "2024-04-31T00:00:00",
        "2024-01-01T24:00:00",        "2024-01-01T00:60:00",
        "2024-01-01T00:00:61",
        "2024-01-01T12:30:45Z\u00B0", // non-ASCII anywhere
        "-001-01-01T00:00:00",        // signed fields
        "2024-+1-01T00:00:00",        "2024-01-01T+5:00:00",
        "2024-01-01T00:00:00+0a:00",  "",
    };
    for (const char* text : refused)
        EXPECT_EQ(parse_timestamp(text), std::nullopt) << text;
}

} // namespace
} // namespace tarnwhistle::core::time

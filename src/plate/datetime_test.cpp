#include "plate/datetime.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::plate::datetime {
namespace {

TEST(PlateDates, Normalise) {
    struct Case {
        const char* date;
        std::optional<const char*> time;
        std::optional<std::string> text;
        bool assumed;
    };
    const std::vector<Case> cases = {
        {"2024-03-05", std::nullopt, "2024-03-05", false},
        {"2024/03/05", std::nullopt, "2024-03-05", false},
        {"05.03.2024", std::nullopt, "2024-03-05", false},
        {"05.03.24", std::nullopt, "2024-03-05", false},
        {"05.03.85", std::nullopt, "1985-03-05", false},
        {"03/05/2024", std::nullopt, "2024-03-05", true},
        {"13/05/2024", std::nullopt, "2024-05-13", false},
        {"05/05/2024", std::nullopt, "2024-05-05", false},
        {"3/5/2024 10:15:30 PM", std::nullopt, "2024-03-05T22:15:30", true},
        {"2024-03-05", "12:30 AM", "2024-03-05T00:30:00", false},
        {"2024-03-05", "12:30 PM", "2024-03-05T12:30:00", false},
        {"2024-03-05", "24:00", "2024-03-05", false},
        {"2024-03-05T00:00:00", "14:02:07", "2024-03-05T14:02:07", false},
        {"2024-03-05T00:00:00", std::nullopt, "2024-03-05T00:00:00", false},
        {"2024-03-05T09:00:00", "14:02:07", "2024-03-05T09:00:00", false},
        {"2024-03-05T10:15", std::nullopt, "2024-03-05", false},
        {"'2024-03-05", std::nullopt, "2024-03-05", false},
        {"2024-03", std::nullopt, std::nullopt, false},
        {"16-12-2026", std::nullopt, std::nullopt, false},
        {"1899-12-31", std::nullopt, std::nullopt, false},
        {"3000-01-01", std::nullopt, std::nullopt, false},
        // Impossible days and clock times never reach the output.
        {"31.02.2024", std::nullopt, std::nullopt, false},
        {"2023-02-29", std::nullopt, std::nullopt, false},
        {"2024-02-29", std::nullopt, "2024-02-29", false},
        {"2024-02-31T10:00:00", std::nullopt, std::nullopt, false},
        {"2024-03-05", "23:59:59.9996", "2024-03-05", false},
        {"2024-03-05", "10:00:59.9994", "2024-03-05T10:00:59.999", false},
        {"2024-03-05", "10:00:60", "2024-03-05", false},
    };
    for (const Case& c : cases) {
        const auto ts = normalize_timestamp(
            c.date, c.time ? std::optional<std::string_view>(*c.time) : std::nullopt);
        EXPECT_EQ(ts.text, c.text) << c.date;
        EXPECT_EQ(ts.order_assumed, c.assumed) << c.date;
    }
}

TEST(PlateDates, FromParts) {
    PlateExport e;
    timestamp_from_parts(e, "05.03.2024", "14:02:07");
    EXPECT_EQ(e.acquired_at, "2024-03-05T14:02:07");
    EXPECT_EQ(e.acquired_raw, "05.03.2024 14:02:07");
    timestamp_from_parts(e, "2024-03", std::nullopt);
    EXPECT_EQ(e.acquired_at, "2024-03-05T14:02:07");
    EXPECT_EQ(e.acquired_raw, "2024-03");
    timestamp_from_parts(e, "03/05/2024", std::nullopt);
    EXPECT_TRUE(e.date_order_assumed);
}

} // namespace
} // namespace tarnwhistle::plate::datetime

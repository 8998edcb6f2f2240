#include "core/time/civil_time.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnwhistle::core::time {
namespace {

bool is_leap(std::int64_t y) {
    const std::int64_t m400 = ((y % 400) + 400) % 400;
    return m400 % 4 == 0 && (m400 % 100 != 0 || m400 == 0);
}

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Walks the calendar a day at a time from 1970-01-01, forwards and backwards, some 2,700 years
// each way (year 0 and negative years included), and compares every date.
TEST(CivilFromDays, MatchesADayByDayWalk) {
    CivilDate up{1970, 1, 1};
    CivilDate down{1970, 1, 1};
    for (std::int64_t d = 0; d <= 1'000'000; ++d) {
        ASSERT_EQ(civil_from_days(d), up) << d;
        ASSERT_EQ(civil_from_days(-d), down) << -d;
        if (++up.day > days_in_month(up.year, up.month)) {
            up.day = 1;
            if (++up.month > 12) up.month = 1, ++up.year;
        }
        if (--down.day == 0) {
            if (--down.month == 0) down.month = 12, --down.year;
            down.day = days_in_month(down.year, down.month);
        }
    }
}

TEST(CivilFromDays, ExtremeInputsGiveRealDates) {
    for (std::int64_t d :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
          std::int64_t{-719'468}, std::int64_t{-719'469}}) {
        const CivilDate date = civil_from_days(d);
        EXPECT_GE(date.month, 1u);
        EXPECT_LE(date.month, 12u);
        EXPECT_GE(date.day, 1u);
        EXPECT_LE(date.day, days_in_month(date.year, date.month)) << d;
    }
    EXPECT_EQ(civil_from_days(-719'468), (CivilDate{0, 3, 1}));
    EXPECT_EQ(civil_from_days(-719'469), (CivilDate{0, 2, 29})); // year 0 is a leap year
}

TEST(FormatUnixSeconds, IsoTextsBeforeAndAfter1970) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t millis;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00.000Z"},
        {-1, 500, "1969-12-31T23:59:59.500Z"},
        {951'782'400, 0, "2000-02-29T00:00:00.000Z"},
        {951'868'799, 999, "2000-02-29T23:59:59.999Z"},
        {253'402'300'799, 0, "9999-12-31T23:59:59.000Z"},
        {253'402'300'800, 0, "10000-01-01T00:00:00.000Z"},
        {-62'135'596'800, 0, "0001-01-01T00:00:00.000Z"},
        {-62'135'596'801, 0, "0000-12-31T23:59:59.000Z"},
        {-62'167'219'201, 0, "-0001-12-31T23:59:59.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_unix_seconds(c.seconds, c.millis), c.text);
    // The extremes print real dates without overflow.
    EXPECT_TRUE(format_unix_seconds(std::numeric_limits<std::int64_t>::min(), 0));
    EXPECT_TRUE(format_unix_seconds(std::numeric_limits<std::int64_t>::max(), 999));
}

TEST(FormatUnixSeconds, RefusesMillisecondsThatWouldPrintAnImpossibleTime) {
    EXPECT_EQ(format_unix_seconds(0, 1000), std::nullopt); // would print ...:00.1000Z
    EXPECT_EQ(format_unix_seconds(59, 4'000'000'000u), std::nullopt);
}

TEST(FormatExcelSerial, SerialDaysFrom1899_12_30) {
    struct Case {
        double serial;
        std::optional<std::string> text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {25'569, "1970-01-01T00:00:00"},
        {45'000.5, "2023-03-15T12:00:00"},
        {45'000.123456, "2023-03-15T02:57:46.598"},
        {1, "1899-12-31T00:00:00"},
        {60, "1900-02-28T00:00:00"},
        {61, "1900-03-01T00:00:00"},
        {2'958'465, "9999-12-31T00:00:00"},
        {2'958'465.999'99, "9999-12-31T23:59:59.136"},
        // The last millisecond of a day rounds into the next day's midnight, never to 24:00:00.
        {45'000.999'999'999, "2023-03-16T00:00:00"},
        {45'000 + 86'399.9996 / 86'400, "2023-03-16T00:00:00"},
        {45'000 + 59.9996 / 86'400, "2023-03-15T00:01:00"}, // never :60
        {0.5, std::nullopt},
        {0.999'999, std::nullopt},
        {-1, std::nullopt},
        {2'958'466, std::nullopt},
        {2'958'465.999'999'999, std::nullopt}, // rounds to 10000-01-01
        {nan, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_excel_serial(c.serial), c.text) << c.serial;
}

} // namespace
} // namespace tarnwhistle::core::time

namespace tarnwhistle::core::time {
namespace {

TEST(DaysFromCivil, InvertsCivilFromDays) {
    for (std::int64_t d = -800'000; d <= 3'000'000; d += 97)
        ASSERT_EQ(days_from_civil(civil_from_days(d)), d) << d;
    EXPECT_EQ(days_from_civil(CivilDate{1899, 12, 30}), -25569);
    EXPECT_EQ(days_from_civil(CivilDate{2000, 3, 1}), 11017);
}

} // namespace
} // namespace tarnwhistle::core::time

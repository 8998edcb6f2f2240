#include "core/scans/select_scans.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace tarnwhistle::core::scans {
namespace {

ScanHeader header(std::uint64_t index, std::uint32_t level, std::optional<double> rt) {
    ScanHeader h;
    h.index = index;
    h.ms_level = level;
    h.rt_s = rt;
    return h;
}

TEST(AddScan, WindowCountsAndRange) {
    ScanSelection s;
    for (std::uint64_t i = 0; i < 40; ++i) add_scan(s, header(i, 2, std::nullopt), 30, 20);
    EXPECT_EQ(s.matched, 40u);
    EXPECT_EQ(s.kept.size(), 10u);
    EXPECT_EQ(s.kept.front().index, 30u);
    EXPECT_FALSE(s.rt_range_s);

    ScanSelection zero;
    add_scan(zero, header(0, 1, 2.0), 0, 0);
    EXPECT_TRUE(zero.kept.empty());
    EXPECT_EQ(zero.matched, 1u);

    ScanSelection levels;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    add_scan(levels, header(0, 2, 5.0), 0, UINT64_MAX);
    add_scan(levels, header(1, 10, nan), 0, UINT64_MAX);
    add_scan(levels, header(2, 1, -1.0), 0, UINT64_MAX);
    std::vector<std::string> keys;
    for (const auto& [k, n] : levels.ms_level_counts) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "10", "2"}));
    EXPECT_EQ(*levels.rt_range_s, std::pair(-1.0, 5.0));
}

} // namespace
} // namespace tarnwhistle::core::scans

// The real .raw samples open with the scan counts, MS levels and retention-time ranges their
// expected files state, and every scan decodes as profile and as centroids.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/error.hpp"
#include "core/source/local_fs.hpp"
#include "thermo/dataset.hpp"

namespace tarnwhistle::thermo {
namespace {

core::DatasetPtr open_sample(const std::string& name) {
    const std::string path = std::string(TW_SAMPLES_DIR) + "/ms/" + name;
    auto ds = dataset::thermo_raw_format()->open_path(path);
    if (!ds) ADD_FAILURE() << core::error::display_error(ds.error());
    return ds ? std::move(*ds) : nullptr;
}

// Every scan decodes both ways without an error, and the check finds nothing.
void expect_clean(const core::Dataset& ds, std::uint64_t scans) {
    for (std::uint64_t i = 0; i < scans; ++i) {
        for (bool centroid : {false, true}) {
            auto s = ds.read_spectrum(0, i, centroid);
            ASSERT_TRUE(s) << i << ": " << core::error::display_error(s.error());
            EXPECT_FALSE(s->mz.empty()) << i;
            EXPECT_TRUE(std::is_sorted(s->mz.begin(), s->mz.end())) << i;
        }
    }
    auto report = ds.check();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok);
    EXPECT_TRUE(report->findings.empty()) << report->findings.front().message;
}

std::uint64_t count_level(const std::vector<std::uint32_t>& levels, std::uint32_t level) {
    return static_cast<std::uint64_t>(std::count(levels.begin(), levels.end(), level));
}

TEST(ThermoSamples, SmallRawVersion57) {
    auto ds = open_sample("small.RAW");
    ASSERT_TRUE(ds);
    auto info = ds->info();
    ASSERT_TRUE(info) << core::error::display_error(info.error());
    EXPECT_EQ(info->format_version, "57");
    const auto& run = info->spectra.at(0);
    EXPECT_EQ(run.scan_count, 48u);
    EXPECT_EQ(run.ms_levels, (std::vector<std::uint32_t>{1, 2}));
    ASSERT_TRUE(run.rt_range_s);
    EXPECT_NEAR(run.rt_range_s->first / 60.0, 0.004935, 1e-6);
    EXPECT_NEAR(run.rt_range_s->second / 60.0, 0.4872366666, 1e-6);
    auto levels = ds->ms_levels(0);
    ASSERT_TRUE(levels && *levels);
    EXPECT_EQ(count_level(**levels, 1), 14u);
    EXPECT_EQ(count_level(**levels, 2), 34u);
    expect_clean(*ds, run.scan_count);
}

TEST(ThermoSamples, Small2RawVersion66) {
    auto ds = open_sample("small2.RAW");
    ASSERT_TRUE(ds);
    auto info = ds->info();
    ASSERT_TRUE(info) << core::error::display_error(info.error());
    EXPECT_EQ(info->format_version, "66");
    const auto& run = info->spectra.at(0);
    EXPECT_EQ(run.scan_count, 95u);
    auto ms2 = ds->read_spectrum(0, 16, true);
    ASSERT_TRUE(ms2);
    ASSERT_TRUE(ms2->precursor_mz);
    EXPECT_NEAR(*ms2->precursor_mz, 604.7592, 0.001);
    EXPECT_EQ(ms2->precursor_charge, 2);
    // The peer's extracted-ion chromatogram over 10 to 10.98 minutes has 46 points, one per MS1
    // scan: the run's 46 MS1 scans start after 10.0 minutes and the last lies within a scan
    // cycle (0.01 minutes) of 10.98.
    std::vector<double> ms1_times;
    auto listed = ds->scans(0, 0, [&](const core::ScanHeader& h) {
        if (h.ms_level == 1) ms1_times.push_back(*h.rt_s / 60.0);
        return true;
    });
    ASSERT_TRUE(listed && *listed);
    ASSERT_EQ(ms1_times.size(), 46u);
    EXPECT_GE(ms1_times.front(), 10.0);
    EXPECT_NEAR(ms1_times.back(), 10.98, 0.01);
    expect_clean(*ds, run.scan_count);
}

TEST(ThermoSamples, WatersRawFolderIsNotClaimed) {
    const std::uint8_t empty[1] = {0};
    EXPECT_FALSE(dataset::thermo_raw_format()->sniff(std::span(empty, 0), "indigo.raw"));
}

} // namespace
} // namespace tarnwhistle::thermo

#include "core/scans/scan_filter.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace tarnwhistle::core::scans {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

std::string refusal(const ScanFilter& f) {
    const auto r = validate_filter(f);
    return r ? std::string() : error::display_error(r.error());
}

TEST(ScanFilter, ValidationOrderAndMessages) {
    ScanFilter f;
    EXPECT_EQ(refusal(f), "");
    f.polarity = "Positive";
    EXPECT_EQ(refusal(f), "usage error: polarity `Positive`: use positive, negative or unknown");
    f.polarity = "negative";
    f.rt_min_s = 30;
    f.rt_max_s = 12.5;
    f.precursor_tol_mz = 1;
    f.precursor_tol_ppm = 1;
    EXPECT_EQ(refusal(f),
              "usage error: retention-time window 30\u201312.5 s is empty (minimum above maximum)");
    f.rt_max_s = 30;
    EXPECT_EQ(refusal(f), "usage error: give the precursor tolerance in m/z or in ppm, not both");
    f.precursor_tol_ppm.reset();
    f.precursor_tol_mz = -1;
    EXPECT_EQ(refusal(f), "usage error: precursor tolerance must be a non-negative number");
    f.precursor_tol_mz = -0.0;
    EXPECT_EQ(refusal(f), "");
    f.precursor_tol_mz.reset();
    f.precursor_tol_ppm = kInf;
    EXPECT_EQ(refusal(f), "usage error: precursor ppm tolerance must be a non-negative number");
    f.precursor_tol_ppm = kNan;
    EXPECT_EQ(refusal(f), "usage error: precursor ppm tolerance must be a non-negative number");

    ScanFilter nan_window;
    nan_window.rt_min_s = kNan;
    nan_window.rt_max_s = 1;
    EXPECT_EQ(refusal(nan_window), "");
}

ScanHeader scan(std::uint32_t level, std::optional<double> rt, Polarity polarity) {
    ScanHeader s;
    s.ms_level = level;
    s.rt_s = rt;
    s.polarity = polarity;
    return s;
}

TEST(ScanFilter, Matching) {
    ScanHeader at10 = scan(2, 10, Polarity::Negative);
    at10.precursor_mz = 500.005;
    at10.precursor_charge = 2;
    at10.activation = "HCD";
    at10.scan_filter = "FTMS + p NSI d Full ms2";
    const ScanHeader bare = scan(1, std::nullopt, Polarity::Unknown);

    struct Case {
        const char* what;
        ScanFilter filter;
        bool at10;
        bool bare;
    };
    ScanFilter window;
    window.rt_min_s = window.rt_max_s = 10;
    ScanFilter from11;
    from11.rt_min_s = 11;
    ScanFilter nan_bound;
    nan_bound.rt_max_s = kNan;
    ScanFilter mz;
    mz.precursor_mz = 500;
    ScanFilter mz_far;
    mz_far.precursor_mz = 499.98;
    ScanFilter ppm;
    ppm.precursor_mz = 500.0075;
    ppm.precursor_tol_ppm = 5; // 0.0025
    ScanFilter zero_tol;
    zero_tol.precursor_mz = 500.005;
    zero_tol.precursor_tol_mz = 0;
    ScanFilter charge;
    charge.charge = 2;
    ScanFilter activation;
    activation.activation = "hcd";
    ScanFilter contains;
    contains.filter_contains = "ftms";
    ScanFilter empty_contains;
    empty_contains.filter_contains = "";
    ScanFilter negative;
    negative.polarity = "negative";
    ScanFilter level;
    level.ms_level = 1;
    const Case cases[] = {
        {"nothing", ScanFilter{}, true, true},
        {"window", window, true, false},
        {"from 11", from11, false, false},
        {"nan bound", nan_bound, false, false},
        {"mz", mz, true, false},
        {"mz far", mz_far, false, false},
        {"ppm", ppm, true, false},
        {"zero tolerance", zero_tol, true, false},
        {"charge", charge, true, false},
        {"activation", activation, true, false},
        {"contains", contains, true, false},
        {"empty contains", empty_contains, true, false},
        {"negative", negative, true, false},
        {"level", level, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scan_matches(c.filter, at10), c.at10) << c.what;
        EXPECT_EQ(scan_matches(c.filter, bare), c.bare) << c.what;
    }
    ScanHeader nan_rt = scan(1, kNan, Polarity::Positive);
    ScanFilter any_rt;
    any_rt.rt_min_s = -kInf;
    EXPECT_FALSE(scan_matches(any_rt, nan_rt));
}

} // namespace
} // namespace tarnwhistle::core::scans

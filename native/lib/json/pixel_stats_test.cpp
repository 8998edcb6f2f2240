#include "lib/json/pixel_stats.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tarnwhistle::native::json {
namespace {

std::string stats_text(const core::stats::PixelStats& s) {
    std::string out;
    Writer w(out);
    w.begin_object();
    write_pixel_stats(w, s);
    w.end_object();
    return out;
}

TEST(PixelStatsJson, KeysInOrderAndNonFiniteAsNull) {
    core::stats::PixelStats empty;
    empty.non_finite = 5;
    EXPECT_EQ(stats_text(empty),
              R"({"stats":{"count":0,"non_finite":5,"exact":true,"zero_fraction":0.0}})");
    empty.non_finite = 0;
    EXPECT_EQ(stats_text(empty), R"({"stats":{"count":0,"exact":true,"zero_fraction":0.0}})");

    core::stats::PixelStats s;
    s.count = 2;
    s.min = NAN;
    s.max = 3;
    s.mean = 2;
    s.std = 0.5;
    s.percentiles = core::stats::Percentiles{1, 1.5, INFINITY, 2.5, 3};
    s.saturated_fraction = 0;
    s.saturated_count = 0;
    s.saturation_level = 255;
    s.saturation_basis = "pixel_type";
    s.histogram = core::stats::Histogram{true, {1, 10}, {2}, 0};
    EXPECT_EQ(stats_text(s),
              R"({"stats":{"count":2,"min":null,"max":3.0,"mean":2.0,"std":0.5,)"
              R"("percentiles":{"p1":1.0,"p5":1.5,"p50":null,"p95":2.5,"p99":3.0},"exact":true,)"
              R"("zero_fraction":0.0,"saturated_fraction":0.0,"saturated_count":0,)"
              R"("saturation_level":255.0,"saturation_basis":"pixel_type",)"
              R"("histogram":{"scale":"log","edges":[1.0,10.0],"counts":[2],"nonpositive":0}}})");

    std::vector<core::stats::ComponentStats> components{
        {0, "red", {}}, {1, "green", {}}, {2, std::nullopt, {}}};
    std::string out;
    Writer w(out);
    w.begin_object();
    write_stats_components(w, components);
    w.end_object();
    EXPECT_NE(out.find(R"({"sample":2,"stats":)"), std::string::npos);
    EXPECT_NE(out.find(R"({"sample":0,"name":"red","stats":)"), std::string::npos);
}

} // namespace
} // namespace tarnwhistle::native::json

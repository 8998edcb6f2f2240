#pragma once
// JSON forms of pixel statistics: the "stats" and "components" members, the stats_json answer
// and the well_stats_json answer.

#include <span>
#include <string>

#include "core/json/writer.hpp"
#include "core/plate/well_stats.hpp"
#include "core/stats/pixel_stats.hpp"

namespace tarnwhistle::native::json {

using core::json::Writer;

// The member "stats".
void write_pixel_stats(Writer& w, const core::stats::PixelStats& stats);
// The member "components" (callers leave it out for an empty list).
void write_stats_components(Writer& w, std::span<const core::stats::ComponentStats> components);

std::string pixel_stats_text(const core::stats::PixelStatsReport& report);
std::string well_stats_text(const core::plate::WellStatsOutput& output);

} // namespace tarnwhistle::native::json

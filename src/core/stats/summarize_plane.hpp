#pragma once
// The statistics kernel: one summary of every sample of a decoded plane, and one per sample
// component when a pixel holds two or more samples.

#include <optional>
#include <vector>

#include "core/plane.hpp"
#include "core/stats/sample_summary.hpp"

namespace tarnwhistle::core::stats {

struct PlaneSampleSummary {
    SampleSummary overall{};
    std::vector<SampleSummary> components{}; // empty for one sample per pixel
};

// Reads the plane's data, samples_per_pixel and pixel_type (not its width and height): the number
// of samples follows from the data length. Never fails; the plane is neither copied nor changed.
PlaneSampleSummary summarize_plane(const Plane& plane,
                                   const std::optional<DeclaredSaturation>& declared);

} // namespace tarnwhistle::core::stats

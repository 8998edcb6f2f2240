#pragma once
// The statistics kernel: one summary of every sample of a decoded plane, and one per sample
// component when a pixel holds two or more samples.

#include <optional>
#include <vector>

#include "core/plane.hpp"
#include "core/stats/sample_summary.hpp"

namespace tarnwhistle::core::stats {

struct PlaneSummary {
    SampleSummary summary{};                 // every sample of the plane, components together
    std::vector<SampleSummary> components{}; // one per sample of a pixel; empty for one sample
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples_per_pixel = 1;
    PixelType pixel_type = PixelType::Uint8;
};

// The number of samples follows from the data length; width and height are only copied. Never
// fails; the plane is neither copied nor changed.
PlaneSummary plane_summary(const Plane& plane, const std::optional<DeclaredLevel>& declared);

// One summary of every sample of the plane, components not separated and no declared level.
SampleSummary pooled_plane_summary(const Plane& plane);

} // namespace tarnwhistle::core::stats

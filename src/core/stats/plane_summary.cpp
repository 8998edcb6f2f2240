#include "core/stats/plane_summary.hpp"

#include "core/stats/accumulator.hpp"

namespace tarnwhistle::core::stats {

PlaneSummary plane_summary(const Plane& plane, const std::optional<DeclaredLevel>& declared) {
    PlaneSummary out;
    out.width = plane.width;
    out.height = plane.height;
    out.samples_per_pixel = plane.samples_per_pixel;
    out.pixel_type = plane.pixel_type;
    const std::uint32_t n = plane.samples_per_pixel;
    if (n <= 1) {
        SampleAccumulator a = saturation(plane.pixel_type, declared, 0, 1);
        accumulate_plane(a, plane.data.span());
        out.summary = into_summary(std::move(a));
        return out;
    }
    // One pass per component; the overall summary is merged from them, not read again.
    out.components.reserve(n);
    for (std::uint32_t c = 0; c < n; ++c) {
        SampleAccumulator a = saturation(plane.pixel_type, declared, c, n);
        accumulate_plane(a, plane.data.span());
        out.components.push_back(into_summary(std::move(a)));
    }
    out.summary = empty_summary(plane.pixel_type, declared);
    for (const SampleSummary& component : out.components)
        merge_summary(out.summary, component);
    return out;
}

SampleSummary pooled_plane_summary(const Plane& plane) {
    SampleAccumulator a = saturation(plane.pixel_type, std::nullopt, 0, 1);
    accumulate_plane(a, plane.data.span());
    return into_summary(std::move(a));
}

} // namespace tarnwhistle::core::stats

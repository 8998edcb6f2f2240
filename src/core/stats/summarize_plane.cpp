#include "core/stats/summarize_plane.hpp"

#include "core/stats/accumulator.hpp"

namespace tarnwhistle::core::stats {

PlaneSampleSummary summarize_plane(const Plane& plane,
                                   const std::optional<DeclaredSaturation>& declared) {
    PlaneSampleSummary out;
    const std::uint32_t n = plane.samples_per_pixel;
    if (n <= 1) {
        SampleAccumulator a = saturation(plane.pixel_type, declared, 0, 1);
        accumulate_plane(a, plane.data.span());
        out.overall = finish_accumulator(std::move(a));
        return out;
    }
    // One pass per component; the overall summary is merged from them, not read again.
    out.components.reserve(n);
    for (std::uint32_t c = 0; c < n; ++c) {
        SampleAccumulator a = saturation(plane.pixel_type, declared, c, n);
        accumulate_plane(a, plane.data.span());
        out.components.push_back(finish_accumulator(std::move(a)));
    }
    out.overall = empty_summary(plane.pixel_type, declared);
    for (const SampleSummary& component : out.components)
        merge_summary(out.overall, component);
    return out;
}

} // namespace tarnwhistle::core::stats

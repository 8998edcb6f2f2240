#include "core/stats/plane_summary.hpp"

#include <algorithm>

#include "core/parallel/parallel_map.hpp"
#include "core/parallel/pool.hpp"
#include "core/stats/accumulator.hpp"

namespace tarnwhistle::core::stats {

namespace {

// Pixels one pool task accumulates: large enough that merging the pieces' summaries costs little
// beside the counting.
constexpr std::uint64_t kPiecePixels = 1 << 19;

// The summary of the samples offset, offset + step, … of the data. Large planes are cut at pixel
// boundaries into pieces accumulated in parallel and merged in piece order; counts, extremes and
// the distribution are the same as in one pass, mean and m2 may differ in the last bits.
SampleSummary summary_of(std::span<const std::uint8_t> data, PixelType type,
                         const std::optional<DeclaredLevel>& declared, std::uint32_t offset,
                         std::uint32_t step) {
    const std::uint64_t pixel_bytes = std::uint64_t{pixel_type_size(type)} * step;
    const std::uint64_t pixels = data.size() / pixel_bytes;
    const std::uint64_t threads = parallel::current_num_threads();
    // Only counter-table types gain: a value map per piece repeats the exact-key phase.
    const bool counted = type == PixelType::Int8 || type == PixelType::Uint8 ||
                         type == PixelType::Int16 || type == PixelType::Uint16;
    const std::uint64_t pieces = counted ? std::min(threads, pixels / kPiecePixels) : 1;
    if (pieces < 2) {
        SampleAccumulator a = saturation(type, declared, offset, step);
        accumulate_plane(a, data);
        return into_summary(std::move(a));
    }
    const std::uint64_t per_piece = (pixels + pieces - 1) / pieces;
    auto parts = parallel::parallel_map(static_cast<std::size_t>(pieces), [&](std::size_t i) {
        const std::uint64_t first = i * per_piece * pixel_bytes;
        const std::uint64_t end =
            i + 1 == pieces
                ? data.size()
                : std::min<std::uint64_t>(data.size(), (i + 1) * per_piece * pixel_bytes);
        SampleAccumulator a = saturation(type, declared, offset, step);
        accumulate_plane(a, data.subspan(first, end - first));
        return into_summary(std::move(a));
    });
    SampleSummary out = empty_summary(type, declared);
    for (const SampleSummary& part : parts)
        merge_summary(out, part);
    return out;
}

} // namespace

PlaneSummary plane_summary(const Plane& plane, const std::optional<DeclaredLevel>& declared) {
    PlaneSummary out;
    out.width = plane.width;
    out.height = plane.height;
    out.samples_per_pixel = plane.samples_per_pixel;
    out.pixel_type = plane.pixel_type;
    const std::uint32_t n = plane.samples_per_pixel;
    if (n <= 1) {
        out.summary = summary_of(plane.data.span(), plane.pixel_type, declared, 0, 1);
        return out;
    }
    // One pass per component; the overall summary is merged from them, not read again.
    out.components.reserve(n);
    for (std::uint32_t c = 0; c < n; ++c)
        out.components.push_back(summary_of(plane.data.span(), plane.pixel_type, declared, c, n));
    out.summary = empty_summary(plane.pixel_type, declared);
    for (const SampleSummary& component : out.components)
        merge_summary(out.summary, component);
    return out;
}

SampleSummary pooled_plane_summary(const Plane& plane) {
    return summary_of(plane.data.span(), plane.pixel_type, std::nullopt, 0, 1);
}

} // namespace tarnwhistle::core::stats

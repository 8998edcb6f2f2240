#include "core/stats/workers.hpp"

#include <cmath>

#include "core/parallel/channel.hpp"
#include "core/parallel/parallel_map.hpp"
#include "core/parallel/thread_scope.hpp"

namespace tarnwhistle::core::stats {

namespace {

void merge_into(Aggregate& a, const SampleSummary& summary,
                std::span<const SampleSummary> components, PixelType type,
                std::uint32_t samples_per_pixel, const std::optional<DeclaredLevel>& declared) {
    a.planes += 1;
    merge_summary(a.summary, summary);
    while (a.components.size() < components.size())
        a.components.push_back(empty_summary(type, declared));
    for (std::size_t i = 0; i < components.size(); ++i)
        merge_summary(a.components[i], components[i]);
    a.samples_per_pixel = std::max(a.samples_per_pixel, samples_per_pixel);
}

Aggregate fresh_aggregate(PixelType type, const std::optional<DeclaredLevel>& declared) {
    Aggregate a;
    a.summary = empty_summary(type, declared);
    a.pixel_type = type;
    a.samples_per_pixel = 0;
    return a;
}

bool takes_new(double running, double candidate) {
    if (std::isnan(running)) return false;
    return std::isnan(candidate) || candidate > running;
}

void close_projection(RecordingContext& ctx) {
    if (!ctx.mip_request || !ctx.mip_plane) return;
    parallel::PlaneRequest request = *ctx.mip_request;
    (ctx.mip_axis == MipAxis::Z ? request.z : request.t) = 0;
    const Plane plane = std::move(*ctx.mip_plane);
    ctx.mip_request.reset();
    ctx.mip_plane.reset();
    const PlaneSummary s = plane_summary(plane, declared_for(ctx, request.image));
    record_plane(ctx, request, plane.width, plane.height, plane.pixel_type, plane.samples_per_pixel,
                 s.summary, s.components);
}

} // namespace

std::optional<DeclaredLevel> declared_for(const RecordingContext& ctx, std::uint32_t image) {
    auto it = ctx.declared.find(image);
    return it == ctx.declared.end() ? std::nullopt : it->second;
}

StripGroup new_strip_group(const Strip& first, const std::optional<DeclaredLevel>& declared) {
    StripGroup g;
    g.declared = declared;
    g.width = first.width;
    g.samples_per_pixel = first.samples_per_pixel;
    g.pixel_type = first.pixel_type;
    const std::uint32_t n = first.samples_per_pixel;
    if (n >= 2) {
        for (std::uint32_t i = 0; i < n; ++i)
            g.accumulators.push_back(saturation(first.pixel_type, declared, i, n));
    } else {
        g.accumulators.push_back(saturation(first.pixel_type, declared, 0, 1));
    }
    return g;
}

Result<void> add_strip(StripGroup& group, const Strip& strip) {
    if (strip.width != group.width || strip.pixel_type != group.pixel_type ||
        strip.samples_per_pixel != group.samples_per_pixel)
        return fail(
            error::other_error("stats: the strips of one plane differ in width or sample type"));
    group.rows += strip.height;
    const auto data = strip.data.span();
    if (group.accumulators.size() == 1) {
        accumulate_plane(group.accumulators[0], data);
        return {};
    }
    parallel::parallel_for(0, group.accumulators.size(), 1,
                           [&](std::size_t i) { accumulate_plane(group.accumulators[i], data); });
    return {};
}

PlaneSummary finish_strip_group(StripGroup&& group) {
    PlaneSummary out;
    out.width = group.width;
    out.height = group.rows;
    out.samples_per_pixel = group.samples_per_pixel;
    out.pixel_type = group.pixel_type;
    if (group.accumulators.size() == 1) {
        out.summary = into_summary(std::move(group.accumulators[0]));
        return out;
    }
    out.summary = empty_summary(group.pixel_type, group.declared);
    for (SampleAccumulator& a : group.accumulators) {
        out.components.push_back(into_summary(std::move(a)));
        merge_summary(out.summary, out.components.back());
    }
    return out;
}

Result<PlaneSummary> spawn_workers(const RecordingContext& ctx, const Dataset& dataset,
                                   const parallel::PlaneRequest& request,
                                   std::span<const Region> bands) {
    const std::optional<DeclaredLevel> declared = declared_for(ctx, request.image);
    parallel::Channel<Strip> channel(1);
    Result<void> produced{};
    std::optional<StripGroup> group;
    std::optional<Error> failure;
    auto started = parallel::thread_scope([&](parallel::ThreadScope& scope) -> Result<void> {
        TW_CHECK(scope.spawn([&] {
            produced = dataset.read_regions(
                request.image, PlaneIndex{request.c, request.z, request.t}, request.level, bands,
                [&](Plane band) -> Result<void> {
                    // A closed channel means the consumer stopped; its error is the answer.
                    if (!channel.send(std::move(band)))
                        return fail(error::other_error("stats: strip consumer stopped"));
                    return {};
                });
            channel.close();
        }));
        while (auto strip = channel.recv()) {
            if (!group) group = new_strip_group(*strip, declared);
            auto added = add_strip(*group, *strip);
            if (!added) {
                failure = std::move(added).error();
                channel.close();
                break;
            }
        }
        return {};
    });
    if (!started) {
        channel.close();
        return fail(std::move(started).error());
    }
    if (failure) return fail(std::move(*failure));
    if (!produced) return fail(std::move(produced).error());
    if (!group) return fail(error::other_error("stats: the reader returned no strips"));
    return finish_strip_group(std::move(*group));
}

PlaneResult plane_result(const RecordingContext& ctx, const parallel::PlaneRequest& request,
                         Plane plane) {
    if (ctx.banded.contains(plane_key(request))) return plane;
    return plane_summary(plane, declared_for(ctx, request.image));
}

Result<void> plane_job(RecordingContext& ctx, const parallel::PlaneRequest& request, bool last_band,
                       PlaneResult result) {
    if (auto* s = std::get_if<PlaneSummary>(&result)) {
        record_plane(ctx, request, s->width, s->height, s->pixel_type, s->samples_per_pixel,
                     s->summary, s->components);
        return {};
    }
    Plane& band = std::get<Plane>(result);
    if (!ctx.strip_group) ctx.strip_group = new_strip_group(band, declared_for(ctx, request.image));
    auto added = add_strip(*ctx.strip_group, band);
    if (!added) {
        ctx.strip_group.reset();
        return added;
    }
    if (!last_band) return {};
    PlaneSummary s = finish_strip_group(std::move(*ctx.strip_group));
    ctx.strip_group.reset();
    record_plane(ctx, request, s.width, s.height, s.pixel_type, s.samples_per_pixel, s.summary,
                 s.components);
    return {};
}

Result<void> mip_step(RecordingContext& ctx, const parallel::PlaneRequest& request, Plane plane) {
    if (ctx.mip_request && ctx.mip_plane) {
        const parallel::PlaneRequest& open = *ctx.mip_request;
        const bool same_other_axis =
            ctx.mip_axis == MipAxis::Z ? open.t == request.t : open.z == request.z;
        if (open.image == request.image && open.c == request.c && same_other_axis) {
            Plane& running = *ctx.mip_plane;
            if (running.data.size() != plane.data.size() ||
                running.pixel_type != plane.pixel_type ||
                running.samples_per_pixel != plane.samples_per_pixel)
                return fail(error::usage_error(
                    "--mip: the planes of one projection differ in size or type"));
            const std::size_t size = pixel_type_size(plane.pixel_type);
            const std::size_t n = plane.data.size() / size;
            auto in = plane.data.span();
            auto out = running.data.span();
            for (std::size_t i = 0; i < n; ++i) {
                const double was = sample_as_f64(running.pixel_type, out, i);
                const double now = sample_as_f64(plane.pixel_type, in, i);
                if (takes_new(was, now))
                    std::copy_n(in.begin() + i * size, size, out.begin() + i * size);
            }
            return {};
        }
    }
    close_projection(ctx);
    ctx.mip_request = request;
    ctx.mip_plane = std::move(plane);
    return {};
}

void mip_flush(RecordingContext& ctx) {
    close_projection(ctx);
}

void record_plane(RecordingContext& ctx, const parallel::PlaneRequest& request, std::uint32_t width,
                  std::uint32_t height, PixelType pixel_type, std::uint32_t samples_per_pixel,
                  const SampleSummary& summary, std::span<const SampleSummary> components) {
    if (ctx.per_plane) {
        PlaneStats p;
        p.request = request;
        p.width = width;
        p.height = height;
        p.pixel_type = pixel_type;
        p.stats = accumulate_samples(summary, ctx.bins, ctx.log_bins);
        p.components = component_name(components, samples_per_pixel, ctx.bins, ctx.log_bins);
        ctx.planes.push_back(std::move(p));
    }
    const std::optional<DeclaredLevel> declared = declared_for(ctx, request.image);
    auto channel =
        ctx.channels.try_emplace({request.image, request.c}, fresh_aggregate(pixel_type, declared));
    merge_into(channel.first->second, summary, components, pixel_type, samples_per_pixel, declared);
    auto image = ctx.images.try_emplace(request.image, fresh_aggregate(pixel_type, declared));
    merge_into(image.first->second, summary, components, pixel_type, samples_per_pixel, declared);
}

} // namespace tarnwhistle::core::stats

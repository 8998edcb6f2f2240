#include "omezarr/plane_writer.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "ometiff/pyramid.hpp"
#include "omezarr/groups.hpp"
#include "omezarr/level_arrays.hpp"
#include "omezarr/ngff.hpp"

namespace tarnwhistle::omezarr::lib {
namespace {

// 2^round(log2(s0 / si)), halves rounded away from zero.
double level_factor(std::uint32_t s0, std::uint32_t si) {
    const double l = std::log2(static_cast<double>(s0) / std::max<std::uint32_t>(si, 1));
    return std::exp2(std::round(l));
}

} // namespace

std::string_view format_label(std::string_view format_id) {
    if (format_id == "czi" || format_id == "nd2" || format_id == "lif") return format_id;
    return "source";
}

core::Result<CheckedPlane> check_plane(const core::ImageInfo& image, std::uint32_t samples,
                                       std::string_view label,
                                       const core::parallel::PlaneRequest& request,
                                       core::Plane plane) {
    const std::uint64_t n = plane.data.size();
    const std::uint64_t expected = std::uint64_t{plane.width} * plane.height *
                                   plane.samples_per_pixel *
                                   core::pixel_type_size(plane.pixel_type);
    const bool ok = n == expected && plane.width == image.size_x && plane.height == image.size_y &&
                    plane.pixel_type == image.pixel_type &&
                    std::max<std::uint32_t>(plane.samples_per_pixel, 1) == samples;
    if (!ok) {
        return tl::unexpected(core::error::corrupt_error(
            label, fmt::format("image {} plane c={} z={} t={} is {}x{} {} x{} ({} bytes), expected "
                               "{}x{} {} x{}",
                               image.index, request.c, request.z, request.t, plane.width,
                               plane.height, core::pixel_type_name(plane.pixel_type),
                               plane.samples_per_pixel, n, image.size_x, image.size_y,
                               core::pixel_type_name(image.pixel_type), samples)));
    }
    std::string digest = core::hash::hash_bytes(plane.data.span());
    return CheckedPlane{std::move(plane), std::move(digest)};
}

core::Result<void> write_plane(PlaneWriteContext& ctx, std::size_t plan_index,
                               CheckedPlane checked) {
    const auto [t, z, c] = ctx.positions[plan_index];
    const std::uint64_t first = std::uint64_t{c} * ctx.samples;
    ctx.digests->push_back({std::move(checked.digest), ctx.image_position, t, first, z});
    const core::PixelType type = ctx.image->pixel_type;
    // One sample per pixel: the plane is its own sample plane, no copy needed.
    std::vector<core::Bytes> samples;
    if (ctx.samples == 1) {
        samples.push_back(std::move(checked.plane.data));
    } else {
        samples = pixels::split_samples(checked.plane.data.span(), ctx.samples, ctx.sample_size);
    }
    checked.plane.data = core::Bytes{};
    for (std::uint32_t k = 0; k < ctx.samples; ++k) {
        const std::uint64_t ch = first + k;
        if (ch < ctx.ranges->size()) {
            pixels::merge_range((*ctx.ranges)[ch], pixels::sample_range(samples[k].span(), type));
        }
        core::Plane level{std::move(samples[k]), checked.plane.width, checked.plane.height, 1,
                          type};
        for (std::size_t L = 0; L < ctx.levels->size(); ++L) {
            if (L > 0) level = ometiff::pyramid::downsample_mean(level);
            const auto [w, h] = (*ctx.level_sizes)[L];
            const std::uint64_t start[] = {t, ch, z, 0, 0};
            const std::uint64_t extent[] = {1, 1, 1, h, w};
            if (auto stored = (*ctx.levels)[L].store_subset(start, extent, level.data.span());
                !stored) {
                return tl::unexpected(zarr_error("chunk write", stored.error()));
            }
        }
    }
    ++*ctx.planes_written;
    if (ctx.progress && *ctx.progress) (*ctx.progress)(*ctx.planes_written, ctx.total_planes);
    return {};
}

core::Result<PlaneOutcome> write_planes(const core::Dataset& dataset, const core::FileInfo& info,
                                        const ExportPlan& plan, const std::filesystem::path& output,
                                        const ExportOptions& options, const ExportHooks& hooks,
                                        const std::optional<core::PlateSummary>& plate) {
    PlaneOutcome outcome;
    std::uint64_t total = 0;
    for (const auto& e : plan.images)
        total += std::uint64_t{e.c_indices.size()} * e.z_indices.size() * e.t_indices.size();
    std::error_code ec;
    std::filesystem::create_directories(output, ec);
    if (ec) {
        return tl::unexpected(
            core::error::io_error(output.string(), core::IoError::from_os(ec.value())));
    }
    auto opened = zarr_store::Store::open(output);
    if (!opened) return tl::unexpected(store_error(opened.error()));
    const std::shared_ptr<const zarr_store::Store> store = *opened;
    const std::string_view label = format_label(info.format.id);

    for (std::size_t p = 0; p < plan.images.size(); ++p) {
        const ExportImage& e = plan.images[p];
        const core::ImageInfo& image = *e.image;
        std::vector<zarr_store::Array> levels;
        for (std::size_t L = 0; L < e.level_sizes.size(); ++L) {
            TW_TRY(array,
                   create_level_array(e, static_cast<std::uint32_t>(L), e.level_sizes[L].first,
                                      e.level_sizes[L].second, options, store));
            levels.push_back(std::move(array));
        }
        const std::uint32_t S = std::max<std::uint32_t>(image.samples_per_pixel, 1);
        std::vector<pixels::ChannelRange> ranges(e.c_indices.size() * S);
        PlaneWriteContext ctx;
        std::vector<core::parallel::PlaneRequest> requests;
        for (std::uint32_t ti = 0; ti < e.t_indices.size(); ++ti)
            for (std::uint32_t zi = 0; zi < e.z_indices.size(); ++zi)
                for (std::uint32_t ci = 0; ci < e.c_indices.size(); ++ci) {
                    ctx.positions.push_back({ti, zi, ci});
                    requests.push_back({std::nullopt, image.index, e.c_indices[ci], e.z_indices[zi],
                                        e.t_indices[ti], 0});
                }
        ctx.digests = &outcome.digests;
        ctx.image_position = p;
        ctx.samples = S;
        ctx.sample_size = core::pixel_type_size(image.pixel_type);
        ctx.ranges = &ranges;
        ctx.image = &image;
        ctx.levels = &levels;
        ctx.level_sizes = &e.level_sizes;
        ctx.planes_written = &outcome.planes_written;
        ctx.progress = &hooks.progress;
        ctx.total_planes = total;
        const std::function<core::Result<CheckedPlane>(const core::parallel::PlaneRequest&,
                                                       core::Plane)>
            per_plane = [&](const core::parallel::PlaneRequest& r, core::Plane plane) {
                return check_plane(image, S, label, r, std::move(plane));
            };
        const std::function<core::Result<void>(std::size_t, CheckedPlane)> consume =
            [&](std::size_t i, CheckedPlane plane) {
                return write_plane(ctx, i, std::move(plane));
            };
        TW_CHECK(core::parallel::read_planes<CheckedPlane>(
            dataset, hooks.opener ? &hooks.opener : nullptr, requests, full_plane_bytes(image),
            per_plane, consume));

        std::vector<std::pair<double, double>> factors;
        for (const auto& [w, h] : e.level_sizes)
            factors.emplace_back(level_factor(e.level_sizes[0].first, w),
                                 level_factor(e.level_sizes[0].second, h));
        auto ms = ngff::multiscale(image, levels.size(), factors, PyramidMode::Mean);
        auto om = ngff::omero(image, e.c_indices, ranges, e.z_indices.size() / 2);
        TW_CHECK(ngff::write_group(*store, e.path,
                                   ngff::image_attributes(std::move(ms), std::move(om))));
    }
    TW_TRY(xml_bytes, ngff::write_ome_group(dataset, info, plan.images, output, *store,
                                            options.embed_vendor, plate));
    outcome.ome_xml_bytes = xml_bytes;
    return outcome;
}

} // namespace tarnwhistle::omezarr::lib

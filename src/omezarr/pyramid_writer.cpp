#include "omezarr/pyramid_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "core/info/resolution_level.hpp"
#include "omezarr/groups.hpp"
#include "omezarr/level_arrays.hpp"
#include "omezarr/ngff.hpp"

namespace tarnwhistle::omezarr::tiled {

namespace {

using ometiff::pyramid::LevelPlan;

// "auto" exports the stored levels when the image has them and the whole base level is asked;
// otherwise it computes a mean pyramid.
PyramidMode resolved_mode(const core::ImageInfo& image, const ExportOptions& options) {
    if (options.pyramid != PyramidMode::Auto) return options.pyramid;
    return core::info::resolution_levels(image).size() >= 2 && options.level == 0 && !options.region
               ? PyramidMode::Source
               : PyramidMode::Mean;
}

} // namespace

core::Result<void> write_tile(const TileWriteContext& ctx, std::uint64_t level, std::uint32_t x,
                              std::uint32_t y, const ometiff::pyramid::Block& block) {
    const core::PixelType type = block.pixel_type;
    std::vector<core::Bytes> samples;
    if (ctx.samples == 1) {
        auto copy = core::Bytes::for_overwrite(block.data.size());
        if (!copy) return tl::unexpected(core::error::other_error("out of memory for a block"));
        std::copy(block.data.span().begin(), block.data.span().end(), copy->data());
        samples.push_back(std::move(*copy));
    } else {
        samples = pixels::split_samples(block.data.span(), ctx.samples, ctx.sample_size);
    }
    for (std::uint32_t k = 0; k < ctx.samples; ++k) {
        const std::uint64_t ch = ctx.first_channel + k;
        // The smaller levels are means of level 0, so its blocks alone give the channel range.
        if (level == 0 && ch < ctx.ranges->size())
            pixels::merge_range((*ctx.ranges)[ch], pixels::sample_range(samples[k].span(), type));
        const std::uint64_t start[] = {ctx.t, ch, ctx.z, y, x};
        const std::uint64_t extent[] = {1, 1, 1, block.height, block.width};
        if (auto stored = (*ctx.levels)[level].store_subset(start, extent, samples[k].span());
            !stored)
            return tl::unexpected(lib::zarr_error("chunk write", stored.error()));
    }
    return {};
}

core::Result<std::vector<LevelPlan>> plan_levels(const lib::ExportPlan& plan,
                                                 const ExportOptions& options) {
    std::vector<LevelPlan> plans;
    for (const auto& e : plan.images) {
        TW_TRY(p, ometiff::pyramid::check_level_region(*e.image, options.level, options.region,
                                                       resolved_mode(*e.image, options),
                                                       options.levels, options.chunk));
        plans.push_back(std::move(p));
    }
    return plans;
}

core::Result<PyramidOutcome> write_pyramid(const core::Dataset& dataset, const core::FileInfo& info,
                                           const lib::ExportPlan& plan,
                                           const std::filesystem::path& output,
                                           const ExportOptions& options, const ExportHooks& hooks,
                                           const std::optional<core::PlateSummary>& plate,
                                           void (*before_verify)(const std::filesystem::path&)) {
    // Every image is planned before anything is written, so a refused level, region or size
    // leaves no directory behind.
    TW_TRY(plans, plan_levels(plan, options));
    std::vector<core::ImageInfo> described;
    for (std::size_t p = 0; p < plans.size(); ++p)
        described.push_back(ometiff::pyramid::export_image_info(*plan.images[p].image, plans[p]));
    std::uint64_t total = 0;
    for (const auto& e : plan.images)
        total += std::uint64_t{e.c_indices.size()} * e.z_indices.size() * e.t_indices.size();

    std::error_code ec;
    std::filesystem::create_directories(output, ec);
    if (ec)
        return tl::unexpected(
            core::error::io_error(output.string(), core::IoError::from_os(ec.value())));
    auto opened = zarr_store::Store::open(output);
    if (!opened) return tl::unexpected(lib::store_error(opened.error()));
    const std::shared_ptr<const zarr_store::Store> store = *opened;

    PyramidOutcome outcome;
    std::vector<PlaneBlockDigests> digests;
    std::vector<std::size_t> level_counts;
    for (std::size_t p = 0; p < plan.images.size(); ++p) {
        const lib::ExportImage& e = plan.images[p];
        const core::ImageInfo& source = *e.image;
        const LevelPlan& lp = plans[p];
        std::vector<zarr_store::Array> levels;
        for (std::size_t L = 0; L < lp.levels.size(); ++L) {
            TW_TRY(array,
                   lib::create_level_array(e, static_cast<std::uint32_t>(L), lp.levels[L].width,
                                           lp.levels[L].height, options, store));
            levels.push_back(std::move(array));
        }
        level_counts.push_back(levels.size());
        const std::uint32_t S = std::max<std::uint32_t>(source.samples_per_pixel, 1);
        std::vector<pixels::ChannelRange> ranges(e.c_indices.size() * S);
        for (std::uint32_t ti = 0; ti < e.t_indices.size(); ++ti) {
            for (std::uint32_t zi = 0; zi < e.z_indices.size(); ++zi) {
                for (std::uint32_t ci = 0; ci < e.c_indices.size(); ++ci) {
                    const TileWriteContext ctx{&levels,
                                               &ranges,
                                               ti,
                                               zi,
                                               std::uint64_t{ci} * S,
                                               S,
                                               core::pixel_type_size(source.pixel_type)};
                    TW_TRY(blocks,
                           ometiff::pyramid::write_plane_levels(
                               dataset, lp, {e.c_indices[ci], e.z_indices[zi], e.t_indices[ti]},
                               source.pixel_type, source.samples_per_pixel,
                               [&](std::uint64_t level, std::uint32_t x, std::uint32_t y,
                                   const ometiff::pyramid::Block& block) {
                                   return write_tile(ctx, level, x, y, block);
                               }));
                    digests.push_back({std::move(blocks), p, ti, zi, std::uint64_t{ci} * S});
                    ++outcome.planes_written;
                    if (hooks.progress) hooks.progress(outcome.planes_written, total);
                }
            }
        }
        std::vector<std::pair<double, double>> factors;
        for (const auto& level : lp.levels)
            factors.emplace_back(level.factor_x, level.factor_y);
        auto ms = ngff::multiscale(described[p], lp.levels.size(), factors, lp.mode);
        auto om = ngff::omero(described[p], e.c_indices, ranges, e.z_indices.size() / 2);
        TW_CHECK(ngff::write_group(*store, e.path,
                                   ngff::image_attributes(std::move(ms), std::move(om))));
    }

    std::vector<lib::ExportImage> described_plan = plan.images;
    for (std::size_t p = 0; p < described_plan.size(); ++p) {
        described_plan[p].image = &described[p];
        described_plan[p].level_sizes.clear();
    }
    TW_TRY(xml_bytes, ngff::write_ome_group(dataset, info, described_plan, output, *store,
                                            options.embed_vendor, plate));
    outcome.ome_xml_bytes = xml_bytes;

    if (before_verify) before_verify(output);
    TW_CHECK(verify_blocks(output, plan, level_counts, digests));

    for (std::size_t p = 0; p < plan.images.size(); ++p) {
        const LevelPlan& lp = plans[p];
        ometiff::ExportResolution r;
        r.image = plan.images[p].image->index;
        r.source_level = lp.base_level;
        r.region = options.region;
        r.pyramid = lp.levels.size() < 2 ? PyramidMode::None : lp.mode;
        for (const auto& level : lp.levels) {
            r.sizes.emplace_back(level.width, level.height);
            r.factors.push_back(level.factor_x);
        }
        outcome.resolutions.push_back(std::move(r));
    }
    return outcome;
}

core::Result<void> verify_blocks(const std::filesystem::path& output, const lib::ExportPlan& plan,
                                 const std::vector<std::size_t>& level_counts,
                                 const std::vector<PlaneBlockDigests>& digests) {
    auto opened = zarr_store::Store::open(output);
    if (!opened) return tl::unexpected(lib::store_error(opened.error()));
    const std::shared_ptr<const zarr_store::Store> store = *opened;
    std::vector<std::vector<zarr_store::Array>> arrays(plan.images.size());
    for (std::size_t p = 0; p < plan.images.size(); ++p) {
        for (std::size_t L = 0; L < level_counts[p]; ++L) {
            auto array = zarr_store::Array::open(store, lib::level_path(plan.images[p].path, L));
            if (!array) return tl::unexpected(lib::zarr_error("read-back", array.error()));
            arrays[p].push_back(std::move(*array));
        }
    }
    std::uint64_t blocks = 0;
    std::uint64_t differing = 0;
    for (const auto& plane : digests) {
        const core::ImageInfo& image = *plan.images[plane.image].image;
        const std::uint32_t S = std::max<std::uint32_t>(image.samples_per_pixel, 1);
        const std::size_t b = core::pixel_type_size(image.pixel_type);
        for (const auto& piece : plane.blocks) {
            ++blocks;
            std::vector<core::Bytes> samples;
            for (std::uint32_t s = 0; s < S; ++s) {
                const zarr_store::Range r[] = {
                    {plane.t, plane.t + 1},
                    {plane.first_channel + s, plane.first_channel + s + 1},
                    {plane.z, plane.z + 1},
                    {piece.y, std::uint64_t{piece.y} + piece.height},
                    {piece.x, std::uint64_t{piece.x} + piece.width}};
                auto bytes = arrays[plane.image][piece.level].retrieve_subset(r);
                if (!bytes) return tl::unexpected(lib::zarr_error("read-back", bytes.error()));
                samples.push_back(std::move(*bytes));
            }
            const std::string digest =
                S == 1 ? core::hash::hash_bytes(samples[0].span())
                       : core::hash::hash_bytes(pixels::join_samples(samples, b).span());
            if (digest != piece.digest) ++differing;
        }
    }
    if (differing > 0)
        return tl::unexpected(core::error::other_error(
            fmt::format("read-back verification failed: {} of {} blocks differ after writing; "
                        "output discarded",
                        differing, blocks)));
    return {};
}

} // namespace tarnwhistle::omezarr::tiled

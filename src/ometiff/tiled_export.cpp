// The tiled OME-TIFF export: plan, describe, write plane by plane, read back, put in place.
#include "ometiff/tiled_export.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "core/output/buffered_file.hpp"
#include "core/region/plane_limit.hpp"
#include "core/source/local_fs.hpp"
#include "ometiff/omexml.hpp"
#include "ometiff/pyramid.hpp"
#include "ometiff/tiled.hpp"
#include "tiff/format.hpp"

namespace tarnwhistle::ometiff {
namespace {

constexpr std::string_view kCreator = "tarnwhistle 0.3.0";
constexpr std::size_t kMaxMessagesPerPlane = 5;

struct WrittenPlane {
    std::vector<pyramid::PlanePiece> pieces{};
    std::uint32_t image = 0;
    PlaneCzt plane{};
};

core::Result<void> check_tile(std::uint32_t tile, std::uint64_t bytes_per_pixel) {
    if (tile == 0 || tile % 16 != 0) {
        return tl::unexpected(core::error::usage_error(
            fmt::format("TIFF tile size {} must be a positive multiple of 16", tile)));
    }
    // One tile buffer is allocated per tile being encoded: refuse edges no machine could hold.
    const std::uint64_t tile_bytes = std::uint64_t(tile) * tile * bytes_per_pixel;
    if (tile > kMaxTile || tile_bytes > core::region::kPlaneCeilingBytes) {
        return tl::unexpected(core::error::usage_error(fmt::format(
            "TIFF tile size {} is too large: at most {} pixels, and one tile of at most 4 GiB",
            tile, kMaxTile)));
    }
    return {};
}

core::Result<void> verify_blocks(const std::string& temp, const std::vector<WrittenPlane>& planes) {
    TW_TRY(dataset, tiff::lib::open(core::OpenRequest{temp, core::LocalFs::shared()}));
    std::vector<std::string> messages;
    std::uint64_t checked = 0;
    for (const auto& p : planes) {
        for (const auto& piece : p.pieces) {
            ++checked;
            const std::string where = fmt::format(
                "image {} c={} z={} t={} level {} block {},{},{},{}", p.image, p.plane.c, p.plane.z,
                p.plane.t, piece.level, piece.x, piece.y, piece.width, piece.height);
            auto block = dataset->read_region_level(
                p.image, {p.plane.c, p.plane.z, p.plane.t}, static_cast<std::uint32_t>(piece.level),
                core::Region{piece.x, piece.y, piece.width, piece.height});
            if (!block) {
                messages.push_back(where + ": " + core::error::display_error(block.error()));
            } else if (core::hash::hash_bytes(block->data.span()) != piece.digest) {
                messages.push_back(where + ": pixels differ");
            }
            if (messages.size() > kMaxMessagesPerPlane) break;
        }
    }
    if (messages.empty()) return {};
    std::string joined;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += messages[i];
    }
    return tl::unexpected(
        core::error::other_error(fmt::format("read-back verification failed ({} of {} blocks "
                                             "checked so far differ); output discarded: {}",
                                             messages.size(), checked, joined)));
}

struct Written {
    std::uint64_t planes = 0;
    std::uint64_t bytes = 0;
    std::vector<WrittenPlane> written{};
};

core::Result<Written> write_file(core::output::StagedOutput& staged, const core::Dataset& dataset,
                                 const std::vector<ExportedImage>& records,
                                 const std::vector<ExportedImage>& renumbered,
                                 const std::vector<pyramid::LevelPlan>& plans,
                                 const TiffSampleLayout& layout, const ExportOptions& options,
                                 const std::string& ome_xml) {
    const std::string temp = staged.temp_path_text();
    core::output::BufferedFile file(staged.fd(), temp, 1 << 20);
    TW_CHECK(file.write(bigtiff_header()));
    tiled::TiledWriter w;
    w.file = &file;
    w.temp_path = temp;
    w.bytes_per_sample = layout.bits_per_sample / 8;
    w.tile = options.tile;
    w.layout = layout;
    w.codec = options.compression;
    bool first_page = true;
    Written out;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const auto& image = *records[k].image;
        const auto& plan = plans[k];
        w.samples_per_pixel =
            static_cast<std::uint16_t>(std::max<std::uint32_t>(image.samples_per_pixel, 1));
        for (std::size_t i = 0; i < records[k].planes.size(); ++i) {
            const auto& p = records[k].planes[i];
            w.levels.clear();
            for (const auto& level : plan.levels) {
                w.levels.push_back(tiled::level_tiles(level.width, level.height, options.tile));
            }
            TW_TRY(pieces,
                   pyramid::write_plane_levels(
                       dataset, plan, {p.c, p.z, p.t}, image.pixel_type, image.samples_per_pixel,
                       [&](std::uint64_t level, std::uint32_t x, std::uint32_t y,
                           const pyramid::Block& block) {
                           return tiled::write_block_tiles(w, level, x, y, block);
                       }));
            for (const auto& level : w.levels) {
                if (std::find(level.offsets.begin(), level.offsets.end(), 0) !=
                    level.offsets.end()) {
                    return tl::unexpected(core::error::other_error(
                        "internal error: a tile of the plane was never written"));
                }
            }
            std::vector<std::uint64_t> subs;
            for (std::size_t l = 1; l < w.levels.size(); ++l) {
                TW_TRY(ifd, tiled::write_ifd(w, w.levels[l], true, std::nullopt, {}));
                subs.push_back(ifd.offset);
            }
            const std::optional<std::string_view> description =
                first_page ? std::optional<std::string_view>(ome_xml) : std::nullopt;
            TW_TRY(page, tiled::write_ifd(w, w.levels[0], false, description, subs));
            std::uint8_t link[8];
            put_u64(link, page.offset);
            TW_CHECK(file.patch(w.link_slot, link));
            w.link_slot = page.next_field;
            out.written.push_back(
                {std::move(pieces), static_cast<std::uint32_t>(k), renumbered[k].planes[i]});
            ++out.planes;
            first_page = false;
        }
    }
    TW_CHECK(file.flush());
    out.bytes = file.position();
    TW_CHECK(staged.finish_writing());
    return out;
}

std::vector<ExportResolution> resolution_entries(const std::vector<ExportedImage>& records,
                                                 const std::vector<pyramid::LevelPlan>& plans,
                                                 const ExportOptions& options) {
    std::vector<ExportResolution> out;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const auto& plan = plans[k];
        ExportResolution r;
        r.image = records[k].image->index;
        r.source_level = plan.base_level;
        r.region = options.region;
        r.pyramid = plan.levels.size() == 1 ? PyramidMode::None : plan.mode;
        for (const auto& l : plan.levels) {
            r.sizes.emplace_back(l.width, l.height);
            r.factors.push_back(l.factor_x);
        }
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

core::Result<ExportReport> export_tiled(core::Dataset& dataset, const core::FileInfo& info,
                                        const std::vector<ExportedImage>& records,
                                        const ExportTarget& target,
                                        const core::output::OutputRules& rules,
                                        const ExportOptions& options) {
    const auto vendor = options.embed_vendor ? vendor_json_text(dataset) : std::nullopt;
    std::vector<pyramid::LevelPlan> plans;
    for (const auto& r : records) {
        PyramidMode mode = options.pyramid;
        if (mode == PyramidMode::Auto) {
            mode = core::info::resolution_levels(*r.image).size() >= 2 && options.level == 0 &&
                           !options.region
                       ? PyramidMode::Source
                       : PyramidMode::None;
        }
        TW_TRY(plan, pyramid::check_level_region(*r.image, options.level, options.region, mode,
                                                 options.levels, options.tile));
        plans.push_back(std::move(plan));
    }
    TW_TRY(layout,
           tiff_sample_layout(records[0].image->pixel_type, records[0].image->samples_per_pixel));
    for (const auto& r : records) {
        TW_TRY(other, tiff_sample_layout(r.image->pixel_type, r.image->samples_per_pixel));
        if (!(other == layout)) {
            return tl::unexpected(core::error::unsupported_error(
                "a tiled export of images with different sample types",
                "Export one image at a time (--image N).", "ome-tiff"));
        }
    }
    std::vector<core::ImageInfo> described;
    described.reserve(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        described.push_back(pyramid::export_image_info(*records[k].image, plans[k]));
    }
    auto renumbered = renumber_planes(records);
    for (std::size_t k = 0; k < renumbered.size(); ++k)
        renumbered[k].image = &described[k];
    auto xml = omexml::write_ome_xml(info, renumbered, kCreator, vendor, true);
    if (!xml) return tl::unexpected(core::error::other_error(xml.error()));
    std::uint64_t widest = 1;
    for (const auto& p : plans)
        widest = std::max(widest, p.bytes_per_pixel);
    TW_CHECK(check_tile(options.tile, widest));

    TW_TRY(staged, core::output::StagedOutput::create(target.output, target.output_text, rules));
    auto written = write_file(staged, dataset, records, renumbered, plans, layout, options, *xml);
    if (written) {
        auto verified = verify_blocks(staged.temp_path().native(), written->written);
        if (!verified) written = tl::unexpected(std::move(verified).error());
    }
    if (!written) {
        staged.discard(core::output::keep_partial_requested());
        return tl::unexpected(std::move(written).error());
    }
    TW_CHECK(staged.commit());
    ExportReport report;
    report.input = target.input_path;
    report.output = target.output_text;
    report.images_written = static_cast<std::uint32_t>(records.size());
    report.planes_written = written->planes;
    report.bytes_written = written->bytes;
    report.verified = true;
    report.codec = options.compression;
    report.ome_xml_bytes = xml->size();
    report.resolutions = resolution_entries(records, plans, options);
    return report;
}

} // namespace tarnwhistle::ometiff

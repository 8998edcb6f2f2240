#include "omezarr/plan.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/info/resolution_level.hpp"
#include "core/plate/plane_set.hpp"
#include "core/plate/plate_summary.hpp"
#include "core/region/plane_limit.hpp"
#include "core/region/selection.hpp"
#include "ometiff/export.hpp"

namespace tarnwhistle::omezarr::lib {
namespace {

constexpr std::uint64_t kMaxPlanes = 16'777'216;
constexpr std::uint64_t kPyramidPlaneBytes = 268'435'456;
constexpr std::uint32_t kLevelSide = 1024;

using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Sizes level_sizes(const core::ImageInfo& image, const ExportOptions& options) {
    Sizes out{{std::max<std::uint32_t>(image.size_x, 1), std::max<std::uint32_t>(image.size_y, 1)}};
    const auto halve = [&] {
        const auto [w, h] = out.back();
        out.emplace_back(w - w / 2, h - h / 2);
    };
    if (options.pyramid == PyramidMode::None || options.levels) {
        const std::uint64_t wanted = options.pyramid == PyramidMode::None ? 1 : *options.levels;
        while (out.size() < wanted && (out.back().first >= 2 || out.back().second >= 2))
            halve();
    } else {
        while (out.back().first > kLevelSide || out.back().second > kLevelSide)
            halve();
    }
    return out;
}

std::string image_label(const core::ImageInfo& image) {
    if (image.name && !image.name->empty()) return *image.name;
    return fmt::format("image {}", image.index);
}

core::Error incomplete_error(const std::vector<const core::ImageInfo*>& incomplete) {
    std::string names;
    for (std::size_t i = 0; i < incomplete.size() && i < 6; ++i) {
        if (i) names += ", ";
        names += image_label(*incomplete[i]);
    }
    if (incomplete.size() >= 7) names += ", ...";
    return core::error::unsupported_error(
        fmt::format("{} image(s) whose plane files are missing ({})", incomplete.size(), names),
        "This copy of the plate is incomplete (`tarnwhistle check` lists the missing files). "
        "Pass --skip-incomplete to export only the complete fields, or choose wells with --well.",
        "ome-zarr export");
}

// Row letters and column text that name a well plainly enough to become store path components.
bool plain_well(const std::pair<std::string, std::string>& well) {
    const auto& [row, column] = well;
    if (row.empty() || column.empty()) return false;
    for (const char ch : row)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
    for (const char ch : column)
        if (ch < '0' || ch > '9') return false;
    return core::plate::parse_well_name(row + column).has_value();
}

} // namespace

std::vector<std::uint32_t> selected_indices(std::span<const std::uint32_t> values,
                                            std::uint32_t start, std::uint32_t end) {
    std::vector<std::uint32_t> out;
    if (values.empty()) {
        for (std::uint32_t i = start; i < end; ++i)
            out.push_back(i);
        return out;
    }
    for (const auto v : values)
        if (v >= start && v < end) out.push_back(v);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::uint64_t full_plane_bytes(const core::ImageInfo& image) {
    return std::uint64_t{std::max<std::uint32_t>(image.samples_per_pixel, 1)} * image.size_x *
           image.size_y * core::pixel_type_size(image.pixel_type);
}

bool needs_pyramid_writer(const core::ImageInfo& image, const ExportOptions& options) {
    if (options.region || options.level != 0) return true;
    PyramidMode mode = options.pyramid;
    if (mode == PyramidMode::Auto) {
        mode = core::info::resolution_levels(image).size() >= 2 ? PyramidMode::Source
                                                                : PyramidMode::Mean;
    }
    return full_plane_bytes(image) > kPyramidPlaneBytes || mode == PyramidMode::Source;
}

core::Result<ExportPlan> build_plan(const core::FileInfo& info,
                                    const std::optional<core::PlateSummary>& plate,
                                    const core::Dataset& dataset, const ExportOptions& options) {
    ExportPlan plan;
    const auto refused_list =
        ometiff::select_images(dataset, info.images, options.image.has_value());
    const std::unordered_set<std::uint32_t> refused(refused_list.begin(), refused_list.end());
    std::vector<std::uint32_t> skipped(refused_list.begin(), refused_list.end());
    TW_TRY(selection, core::region::parse_selection(options.select));

    std::unordered_map<std::uint32_t, std::pair<std::string, std::string>> well_of;
    if (plate) {
        for (const auto& well : plate->wells)
            for (const auto index : well.images)
                well_of[index] = {well.row, fmt::format("{}", well.column)};
    }
    std::unordered_set<std::uint32_t> wanted;
    if (!options.wells.empty()) {
        if (!plate) {
            return tl::unexpected(core::error::usage_error(
                "--well applies to multi-well plates; this file is not one"));
        }
        for (const auto& name : options.wells) {
            const auto rc = core::plate::parse_well_name(name);
            const core::PlateWell* found = nullptr;
            if (rc) {
                for (const auto& well : plate->wells)
                    if (well.row_index == rc->first && well.column_index == rc->second) {
                        found = &well;
                        break;
                    }
            }
            if (found == nullptr) {
                return tl::unexpected(core::error::usage_error(
                    fmt::format("well '{}' was not imaged on this plate", name)));
            }
            wanted.insert(found->images.begin(), found->images.end());
        }
    }

    std::vector<const core::ImageInfo*> incomplete;
    std::size_t skipped_incomplete = 0;
    for (const auto& image : info.images) {
        if (options.image && *options.image != image.index) continue;
        if (refused.contains(image.index)) continue;
        if (!options.wells.empty() && !wanted.contains(image.index)) continue;
        const auto [missing, all_missing] = core::plate::missing_planes(image);
        bool is_incomplete = all_missing;
        for (const auto& p : missing) {
            if (is_incomplete) break;
            is_incomplete = core::region::selection_contains(selection, p.c, p.z, p.t);
        }
        if (is_incomplete) {
            if (options.skip_incomplete) {
                skipped.push_back(image.index);
                ++skipped_incomplete;
                continue;
            }
            incomplete.push_back(&image);
        }
        const std::uint64_t n = std::uint64_t{image.size_z} * image.size_c * image.size_t;
        if (n > kMaxPlanes) {
            return tl::unexpected(core::error::unsupported_error(
                fmt::format("an image declaring {} x {} x {} = {} planes", image.size_c,
                            image.size_z, image.size_t, n),
                fmt::format("More than {} planes per image is not exported; the header is "
                            "probably corrupt (run `tarnwhistle check`).",
                            kMaxPlanes),
                "ome-zarr"));
        }
        ExportImage e;
        e.c_indices = selected_indices(selection.c(), 0, image.size_c);
        e.z_indices = selected_indices(selection.z(), 0, image.size_z);
        e.t_indices = selected_indices(selection.t(), 0, image.size_t);
        if (e.c_indices.empty() || e.z_indices.empty() || e.t_indices.empty()) continue;
        if (!needs_pyramid_writer(image, options)) {
            TW_CHECK(core::region::checked_plane_bytes(
                "ome-zarr", image.size_x, image.size_y,
                std::uint64_t{std::max<std::uint32_t>(image.samples_per_pixel, 1)} *
                    core::pixel_type_size(image.pixel_type)));
        }
        e.level_sizes = level_sizes(image, options);
        if (const auto it = well_of.find(image.index); it != well_of.end()) {
            e.well_position = it->second;
        }
        e.image = &image;
        plan.images.push_back(std::move(e));
    }
    if (!incomplete.empty()) return tl::unexpected(incomplete_error(incomplete));
    if (plan.images.empty()) {
        if (skipped_incomplete > 0) {
            return tl::unexpected(core::error::usage_error(fmt::format(
                "every selected image has missing plane files ({} skipped); nothing to export",
                skipped_incomplete)));
        }
        if (options.image) {
            const bool exists =
                std::any_of(info.images.begin(), info.images.end(),
                            [&](const auto& i) { return i.index == *options.image; });
            if (!exists) {
                return tl::unexpected(core::error::usage_error(
                    fmt::format("image {} does not exist (the file has {} images)", *options.image,
                                info.images.size())));
            }
        }
        return tl::unexpected(core::error::usage_error("selection matches no planes"));
    }

    plan.plate = !options.image && options.plate_layout &&
                 std::all_of(plan.images.begin(), plan.images.end(),
                             [](const ExportImage& e) { return e.well_position.has_value(); });
    if (plan.plate) {
        // Well names from the reader become store paths: only plain ones are accepted.
        std::map<std::pair<std::string, std::string>, std::uint32_t> fields;
        for (auto& e : plan.images) {
            if (!plain_well(*e.well_position)) {
                return tl::unexpected(core::error::other_error(
                    fmt::format("plate export: bad well {}{}", e.well_position->first,
                                e.well_position->second)));
            }
            const std::uint32_t field = fields[*e.well_position]++;
            e.path =
                fmt::format("/{}/{}/{}", e.well_position->first, e.well_position->second, field);
        }
    } else {
        for (std::size_t i = 0; i < plan.images.size(); ++i) {
            auto& e = plan.images[i];
            e.well_position.reset();
            e.path = plan.images.size() == 1 ? "/" : fmt::format("/{}", i);
        }
    }
    std::sort(skipped.begin(), skipped.end());
    plan.skipped = std::move(skipped);
    return plan;
}

} // namespace tarnwhistle::omezarr::lib

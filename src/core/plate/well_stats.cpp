#include "core/plate/well_stats.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/plate/plane_set.hpp"
#include "core/plate/plate_summary.hpp"
#include "core/region/selection.hpp"
#include "core/stats/accumulate_samples.hpp"
#include "core/stats/pixel_stats.hpp"

namespace tarnwhistle::core::plate {

namespace {

struct WellGroup {
    std::set<std::uint32_t> images{};
    std::uint64_t planes = 0;
    stats::SampleSummary summary{};
};

using ChannelKey = std::pair<std::size_t, std::uint32_t>;
using FieldKey = std::tuple<std::size_t, std::uint32_t, std::uint32_t>;

Error not_a_plate(const FileInfo& info) {
    return error::unsupported_error(
        fmt::format("per-well statistics of a {} file", info.format.name),
        "This file is not a multi-well plate (no well of any image is known); use `tarnwhistle "
        "stats FILE` for per-image statistics.",
        "stats");
}

Error unknown_well(const std::string& text, const PlateSummary& layout) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < layout.wells.size() && i < 12; ++i)
        names.push_back(layout.wells[i].well);
    return error::usage_error(fmt::format("well '{}' was not imaged on this plate (imaged: {}{})",
                                          text, fmt::join(names, ", "),
                                          layout.wells.size() >= 13 ? ", ..." : ""));
}

Result<std::vector<const PlateWell*>> choose_wells(const PlateSummary& layout,
                                                   const std::vector<std::string>& wanted) {
    std::vector<const PlateWell*> chosen;
    if (wanted.empty()) {
        for (const PlateWell& w : layout.wells)
            chosen.push_back(&w);
    } else {
        for (const std::string& text : wanted) {
            auto parsed = parse_well_name(text);
            const PlateWell* found = nullptr;
            if (parsed)
                for (const PlateWell& w : layout.wells)
                    if (w.row_index == parsed->first && w.column_index == parsed->second) {
                        found = &w;
                        break;
                    }
            if (found == nullptr) return fail(unknown_well(text, layout));
            const bool seen = std::any_of(chosen.begin(), chosen.end(), [&](const PlateWell* w) {
                return w->well == found->well;
            });
            if (!seen) chosen.push_back(found);
        }
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const PlateWell* a, const PlateWell* b) {
        return std::pair{a->row_index, a->column_index} < std::pair{b->row_index, b->column_index};
    });
    return chosen;
}

std::optional<std::uint32_t> field_number(const ImageInfo* image) {
    if (image == nullptr) return std::nullopt;
    auto it = image->extra.find("field");
    if (it == image->extra.end()) return std::nullopt;
    std::uint64_t n = 0;
    if (it->second.get_u64(n)) {
        if (n <= UINT32_MAX) return static_cast<std::uint32_t>(n);
        return std::nullopt;
    }
    const std::string* text = it->second.as_string();
    if (text == nullptr) return std::nullopt;
    std::string_view digits = *text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::string> channel_name(const ImageInfo* image, std::uint32_t c) {
    if (image == nullptr) return std::nullopt;
    for (const ChannelInfo& ch : image->channels)
        if (ch.index == c) return ch.name;
    return std::nullopt;
}

std::vector<std::uint32_t>
well_channels(const PlateWell& well,
              const std::unordered_map<std::uint32_t, const ImageInfo*>& images,
              const region::PlaneSelection& selection) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t index : well.images) {
        auto it = images.find(index);
        if (it == images.end()) continue;
        for (std::uint32_t c : stats::selected_indices(selection.c(), it->second->size_c))
            out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

WellStats well_row(const PlateSummary& layout, const PlateWell& well,
                   std::optional<std::uint32_t> image, const ImageInfo* naming, std::uint32_t c,
                   const WellGroup* group, std::uint64_t missing) {
    WellStats row;
    row.plate = layout.id;
    row.well = well.well;
    row.row = well.row;
    row.column = well.column;
    if (image) {
        row.image = image;
        row.field = field_number(naming);
    }
    row.c = c;
    row.channel = channel_name(naming, c);
    row.planes_missing = missing;
    if (group == nullptr) return row;
    row.fields = static_cast<std::uint32_t>(group->images.size());
    row.planes = group->planes;
    const stats::PixelStats s = stats::accumulate_samples(group->summary, 0, false);
    row.count = s.count;
    row.mean = s.mean;
    row.std = s.std;
    row.min = s.min;
    row.max = s.max;
    if (s.percentiles) {
        row.p1 = s.percentiles->p1;
        row.median = s.percentiles->p50;
        row.p99 = s.percentiles->p99;
    }
    if (s.count > 0) row.zero_fraction = s.zero_fraction;
    row.saturated_fraction = s.saturated_fraction;
    return row;
}

} // namespace

Result<WellStatsOutput> well_stats(const Dataset& dataset, const FileInfo& info,
                                   const WellStatsQuery& query,
                                   const stats::StatsContext& context) {
    std::optional<PlateSummary> layout = dataset.plate_layout();
    if (!layout) layout = build_plate_summary(info.images);
    if (!layout) return fail(not_a_plate(info));
    TW_TRY(selection, region::parse_selection(query.select));
    TW_TRY(chosen, choose_wells(*layout, query.wells));

    std::unordered_map<std::uint32_t, const ImageInfo*> images;
    for (const ImageInfo& im : info.images)
        images[im.index] = &im;

    std::vector<parallel::PlaneRequest> requests;
    std::vector<FieldKey> keys;
    std::map<FieldKey, std::uint64_t> missing;
    std::uint64_t absent_count = 0;
    std::uint64_t largest = 0;
    std::uint64_t candidates = 0;
    std::uint64_t channel_total = 0;
    for (std::size_t w = 0; w < chosen.size(); ++w) {
        for (std::uint32_t index : chosen[w]->images) {
            auto it = images.find(index);
            if (it == images.end()) continue;
            const ImageInfo& image = *it->second;
            const PlaneSet absent = plane_set(image.extra, "absent_planes");
            const auto [missing_set, all_missing] = missing_planes(image);
            parallel::PlaneRequest full;
            full.image = index;
            largest = std::max(largest, stats::request_plane_bytes(image, full));
            // Rows are made per selected channel even for images without planes.
            channel_total =
                saturating_add(channel_total, stats::selected_count(selection.c(), image.size_c));
            if (channel_total > stats::kMaxPlaneRequests)
                return fail(error::usage_error(fmt::format(
                    "the selection names more than {} channels; select fewer (for example c=0)",
                    stats::kMaxPlaneRequests)));
            if (image.size_c == 0 || image.size_z == 0 || image.size_t == 0) continue;
            const auto cz =
                checked_mul<std::uint64_t>(stats::selected_count(selection.c(), image.size_c),
                                           stats::selected_count(selection.z(), image.size_z));
            const auto czt = cz ? checked_mul<std::uint64_t>(
                                      *cz, stats::selected_count(selection.t(), image.size_t))
                                : std::nullopt;
            candidates = saturating_add(candidates, czt.value_or(UINT64_MAX));
            if (candidates > stats::kMaxPlaneRequests)
                return fail(error::usage_error(fmt::format(
                    "the selection names more than {} planes; select fewer (for example z=0-9)",
                    stats::kMaxPlaneRequests)));
            const auto cs = stats::selected_indices(selection.c(), image.size_c);
            const auto zs = stats::selected_indices(selection.z(), image.size_z);
            const auto ts = stats::selected_indices(selection.t(), image.size_t);
            for (std::uint32_t c : cs)
                for (std::uint32_t z : zs)
                    for (std::uint32_t t : ts) {
                        const PlaneTriple p{c, z, t};
                        if (absent.contains(p)) {
                            ++absent_count;
                        } else if (all_missing || missing_set.contains(p)) {
                            ++missing[{w, index, c}];
                        } else {
                            parallel::PlaneRequest r;
                            r.image = index;
                            r.c = c;
                            r.z = z;
                            r.t = t;
                            r.level = query.level;
                            requests.push_back(r);
                            keys.emplace_back(w, index, c);
                        }
                    }
        }
    }

    std::map<ChannelKey, WellGroup> by_channel;
    std::map<FieldKey, WellGroup> by_field;
    auto open_group = [&](auto& map, const auto& key, std::uint32_t image) -> WellGroup& {
        auto [it, fresh] = map.try_emplace(key);
        if (fresh) {
            auto im = images.find(image);
            const PixelType type = im == images.end() ? PixelType::Double : im->second->pixel_type;
            it->second.summary = stats::empty_summary(type, std::nullopt);
        }
        return it->second;
    };
    auto fold = [](WellGroup& g, std::uint32_t image, const stats::SampleSummary& s) {
        g.planes += 1;
        g.images.insert(image);
        stats::merge_summary(g.summary, s);
    };
    const std::function<Result<stats::SampleSummary>(const parallel::PlaneRequest&, Plane)>
        per_plane = [](const parallel::PlaneRequest&, Plane plane) -> Result<stats::SampleSummary> {
        return stats::pooled_plane_summary(plane);
    };
    const std::function<Result<void>(std::size_t, stats::SampleSummary)> fold_plane =
        [&](std::size_t i, stats::SampleSummary s) -> Result<void> {
        const auto& [w, image, c] = keys[i];
        fold(open_group(by_channel, ChannelKey{w, c}, image), image, s);
        if (query.per_field) fold(open_group(by_field, keys[i], image), image, s);
        return {};
    };
    if (!requests.empty())
        TW_CHECK(parallel::read_planes<stats::SampleSummary>(
            dataset, context.opener ? &*context.opener : nullptr, requests, largest, per_plane,
            fold_plane));

    WellStatsOutput out;
    out.path = info.path;
    out.format = info.format.id;
    out.plate = layout->id;
    out.level = query.level;
    out.select = query.select;
    out.per_field = query.per_field;
    for (std::string_view column : {"plate",
                                    "well",
                                    "row",
                                    "column",
                                    "image",
                                    "field",
                                    "c",
                                    "channel",
                                    "fields",
                                    "planes",
                                    "planes_missing",
                                    "count",
                                    "mean",
                                    "std",
                                    "min",
                                    "max",
                                    "p1",
                                    "median",
                                    "p99",
                                    "zero_fraction",
                                    "saturated_fraction"}) {
        if (!query.per_field && (column == "image" || column == "field")) continue;
        out.columns.emplace_back(column);
    }
    std::uint64_t missing_total = 0;
    for (const auto& [key, n] : missing)
        missing_total += n;
    for (std::size_t w = 0; w < chosen.size(); ++w) {
        const PlateWell& well = *chosen[w];
        const std::vector<std::uint32_t> channels = well_channels(well, images, selection);
        auto first = by_channel.lower_bound(ChannelKey{w, 0});
        if (first == by_channel.end() || first->first.first != w)
            out.wells_without_data.push_back(well.well);
        if (query.per_field) {
            for (std::uint32_t index : well.images) {
                auto im = images.find(index);
                const ImageInfo* naming = im == images.end() ? nullptr : im->second;
                for (std::uint32_t c : channels) {
                    const FieldKey key{w, index, c};
                    auto g = by_field.find(key);
                    auto m = missing.find(key);
                    out.rows.push_back(well_row(*layout, well, index, naming, c,
                                                g == by_field.end() ? nullptr : &g->second,
                                                m == missing.end() ? 0 : m->second));
                }
            }
        } else {
            const ImageInfo* naming = nullptr;
            if (!well.images.empty()) {
                auto im = images.find(well.images.front());
                if (im != images.end()) naming = im->second;
            }
            for (std::uint32_t c : channels) {
                std::uint64_t m = 0;
                for (auto it = missing.lower_bound(FieldKey{w, 0, 0});
                     it != missing.end() && std::get<0>(it->first) == w; ++it)
                    if (std::get<2>(it->first) == c) m += it->second;
                auto g = by_channel.find(ChannelKey{w, c});
                out.rows.push_back(well_row(*layout, well, std::nullopt, naming, c,
                                            g == by_channel.end() ? nullptr : &g->second, m));
            }
        }
    }
    if (absent_count > 0)
        out.notes.push_back(
            fmt::format("{} selected planes were never acquired or recorded by the instrument "
                        "(images[].extra.absent_planes) and are left out",
                        absent_count));
    if (missing_total > 0)
        out.notes.push_back(
            fmt::format("{} selected planes have no file on disk (a partial copy) and are skipped; "
                        "`tarnwhistle check` lists them",
                        missing_total));
    return out;
}

} // namespace tarnwhistle::core::plate

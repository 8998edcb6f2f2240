#include "core/stats/pixel_stats.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/plate/plane_set.hpp"
#include "core/region/plane_limit.hpp"
#include "core/region/selection.hpp"

namespace tarnwhistle::core::stats {

namespace {

Result<void> check_request(const FileInfo& info, const PixelStatsRequest& request) {
    if (request.bins > kMaxBins)
        return fail(error::usage_error(
            fmt::format("--bins {} is too many (at most {})", request.bins, kMaxBins)));
    if (info.images.empty()) {
        const std::string_view hint =
            info.traces.empty()
                ? "This file holds no images; for tables use `tarnwhistle export FILE --format "
                  "csv`."
                : "This file holds sampled signals; `tarnwhistle trace FILE --json` reports "
                  "per-channel statistics.";
        return fail(error::unsupported_error(
            fmt::format("pixel statistics of a {} file", info.format.name), hint, "stats"));
    }
    if (request.image) {
        const bool known =
            std::any_of(info.images.begin(), info.images.end(),
                        [&](const ImageInfo& im) { return im.index == *request.image; });
        if (!known)
            return fail(
                error::usage_error(fmt::format("image {} does not exist (the file has {} images)",
                                               *request.image, info.images.size())));
    }
    return {};
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

struct PlaneList {
    std::vector<parallel::PlaneRequest> requests{};
    std::uint64_t largest_bytes = 0;
};

Result<PlaneList> build_plane_list(const FileInfo& info, const PixelStatsRequest& request,
                                   const region::PlaneSelection& selection,
                                   const std::vector<std::uint32_t>& skipped) {
    PlaneList list;
    std::uint64_t candidates = 0;
    for (const ImageInfo& image : info.images) {
        if (request.image ? image.index != *request.image
                          : std::find(skipped.begin(), skipped.end(), image.index) != skipped.end())
            continue;
        candidates = saturating_add(
            candidates,
            saturating_product(saturating_product(selected_count(selection.c(), image.size_c),
                                                  selected_count(selection.z(), image.size_z)),
                               selected_count(selection.t(), image.size_t)));
        if (candidates > kMaxPlaneRequests)
            return fail(error::usage_error(fmt::format(
                "the selection names more than {} planes; select fewer (for example z=0-9)",
                kMaxPlaneRequests)));
        const auto cs = selected_indices(selection.c(), image.size_c);
        const auto zs = selected_indices(selection.z(), image.size_z);
        const auto ts = selected_indices(selection.t(), image.size_t);
        const auto absent = plate::plane_set(image.extra, "absent_planes");
        parallel::PlaneRequest base;
        base.region = request.region;
        base.image = image.index;
        base.level = request.level;
        list.largest_bytes = std::max(list.largest_bytes, request_plane_bytes(image, base));
        auto keep = [&](std::uint32_t c, std::uint32_t z, std::uint32_t t) {
            if (absent.contains(plate::PlaneTriple{c, z, t})) return;
            parallel::PlaneRequest r = base;
            r.c = c;
            r.z = z;
            r.t = t;
            list.requests.push_back(r);
        };
        for (std::uint32_t c : cs) {
            if (request.mip == MipAxis::Z) {
                for (std::uint32_t t : ts)
                    for (std::uint32_t z : zs)
                        keep(c, z, t);
            } else {
                for (std::uint32_t z : zs)
                    for (std::uint32_t t : ts)
                        keep(c, z, t);
            }
        }
    }
    if (list.requests.empty()) return fail(error::usage_error("selection matches no planes"));
    return list;
}

template <class Entry>
void finish_aggregate(Entry& entry, const Aggregate& a, const RecordingContext& ctx) {
    entry.planes = a.planes;
    entry.stats = accumulate_samples(a.summary, ctx.bins, ctx.log_bins);
    entry.components = component_name(a.components, a.samples_per_pixel, ctx.bins, ctx.log_bins);
}

const ImageInfo* image_by_index(const FileInfo& info, std::uint32_t index) {
    for (const ImageInfo& im : info.images)
        if (im.index == index) return &im;
    return nullptr;
}

} // namespace

std::optional<MipAxis> mip_axis(std::string_view text) {
    if (text == "z" || text == "Z") return MipAxis::Z;
    if (text == "t" || text == "T") return MipAxis::T;
    return std::nullopt;
}

std::string mip_refusal(std::string_view text) {
    return fmt::format("mip must be 'z' or 't', not {}", text);
}

std::uint64_t selected_count(const std::vector<std::uint32_t>& listed, std::uint32_t size) {
    if (listed.empty()) return size;
    return selected_indices(listed, size).size(); // at most the listed indices
}

std::vector<std::uint32_t> selected_indices(const std::vector<std::uint32_t>& listed,
                                            std::uint32_t size) {
    std::vector<std::uint32_t> out;
    if (listed.empty()) {
        out.resize(size);
        for (std::uint32_t i = 0; i < size; ++i)
            out[i] = i;
        return out;
    }
    for (std::uint32_t i : listed)
        if (i < size) out.push_back(i);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<DeclaredLevel> declared_level(const ImageInfo& image) {
    std::uint64_t nominal = 0;
    switch (image.pixel_type) {
    case PixelType::Uint8:
        nominal = 8;
        break;
    case PixelType::Uint16:
        nominal = 16;
        break;
    case PixelType::Uint32:
        nominal = 32;
        break;
    default:
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kKeys{{
        {"bits_significant", "images[].extra.bits_significant"},
        {"significant_bits", "images[].extra.significant_bits"},
        {"component_bit_count", "images[].extra.component_bit_count"},
    }};
    for (const auto& [key, source] : kKeys) {
        auto it = image.extra.find(key);
        std::uint64_t n = 0;
        if (it == image.extra.end() || !it->second.get_u64(n)) continue;
        if (n == 0 || n >= nominal) continue;
        return DeclaredLevel{static_cast<double>((std::uint64_t{1} << n) - 1), source};
    }
    return std::nullopt;
}

Result<PixelStatsReport> pixel_stats(const Dataset& dataset, const FileInfo& info,
                                     const PixelStatsRequest& request,
                                     const StatsContext& context) {
    TW_CHECK(check_request(info, request));
    TW_TRY(selection, region::parse_selection(request.select));
    std::vector<std::uint32_t> skipped;
    if (!request.image)
        for (const ImageInfo& image : info.images)
            if (dataset.image_refusal(image.index)) skipped.push_back(image.index);
    TW_TRY(list, build_plane_list(info, request, selection, skipped));

    RecordingContext ctx;
    ctx.per_plane = request.per_plane;
    ctx.bins = request.bins;
    ctx.log_bins = request.log_bins;
    for (const ImageInfo& image : info.images)
        ctx.declared[image.index] = declared_level(image);

    if (request.mip) {
        ctx.mip_axis = *request.mip;
        const std::function<Result<Plane>(const parallel::PlaneRequest&, Plane)> pass =
            [](const parallel::PlaneRequest&, Plane p) -> Result<Plane> { return p; };
        const std::function<Result<void>(std::size_t, Plane)> step = [&](std::size_t i, Plane p) {
            return mip_step(ctx, list.requests[i], std::move(p));
        };
        TW_CHECK(parallel::read_planes<Plane>(dataset, context.opener ? &*context.opener : nullptr,
                                              list.requests, list.largest_bytes, pass, step));
        mip_flush(ctx);
    } else {
        TW_CHECK(read_plane_list(dataset, info.images, list.requests,
                                 region::plane_byte_limit(info.size_bytes), context, ctx));
    }

    PixelStatsReport report;
    report.path = info.path;
    report.format = info.format.id;
    report.level = request.level;
    report.region = request.region;
    report.select = request.select;
    report.bins = request.bins;
    report.planes = std::move(ctx.planes);
    report.mip = request.mip;
    report.images_skipped = std::move(skipped);
    for (const auto& [key, a] : ctx.channels) {
        ChannelStats entry;
        entry.image = key.first;
        entry.c = key.second;
        if (const ImageInfo* im = image_by_index(info, key.first)) {
            for (const ChannelInfo& ch : im->channels)
                if (ch.index == key.second) {
                    entry.name = ch.name;
                    break;
                }
            entry.image_name = im->name;
        }
        finish_aggregate(entry, a, ctx);
        report.channels.push_back(std::move(entry));
    }
    for (const auto& [index, a] : ctx.images) {
        ImageStats entry;
        entry.image = index;
        if (const ImageInfo* im = image_by_index(info, index)) entry.name = im->name;
        entry.pixel_type = a.pixel_type;
        finish_aggregate(entry, a, ctx);
        report.images.push_back(std::move(entry));
    }
    return report;
}

} // namespace tarnwhistle::core::stats

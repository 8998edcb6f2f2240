#include "tiff/ome_image.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/experiment/modality.hpp"
#include "core/info/finish_image.hpp"
#include "core/info/values.hpp"
#include "tiff/ome_image_extra.hpp"
#include "tiff/ome_normalized.hpp"
#include "tiff/ome_planes.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

using core::json::Value;

constexpr std::size_t max_delta_t_entries = 10000;

// How an image's samples become info channels.
struct SampleLayout {
    std::uint32_t spp = 1;            // samples per OME channel
    bool split = false;               // each sample of a planar page is a channel of its own
    bool per_sample_channels = false; // split, and OME channel c describes info channel c
    std::uint64_t size_c = 1;         // channels of the info record
    std::uint32_t info_spp = 1;
};

SampleLayout sample_layout(const OmePixels& pixels, const std::optional<OmePageLayout>& page) {
    const std::uint32_t plane_c = plane_channels(pixels);
    const std::uint32_t channel_spp =
        pixels.channels.empty() ? 1 : pixels.channels.front().samples_per_pixel;
    const std::uint32_t page_spp = page ? page->samples_per_pixel : channel_spp;
    const bool planar = page && page->planar;
    SampleLayout layout;
    layout.spp = channel_spp == 1 && page_spp > 1 && plane_c == pixels.size_c &&
                         pixels.size_c % page_spp == 0
                     ? page_spp
                     : channel_spp;
    layout.split = planar && layout.spp >= 2;
    // Samples the page adds to channels that each claim one sample: the document's channels
    // are those samples already, so they are neither multiplied nor shared between samples.
    layout.per_sample_channels = layout.split && channel_spp == 1;
    if (layout.per_sample_channels) {
        layout.size_c = pixels.size_c;
        layout.info_spp = 1;
    } else if (layout.split) {
        layout.size_c = std::uint64_t{plane_c} * layout.spp;
        layout.info_spp = 1;
    } else {
        layout.size_c = layout.spp > 1 ? pixels.size_c / layout.spp : plane_c;
        layout.info_spp = layout.spp;
    }
    layout.size_c = std::max<std::uint64_t>(layout.size_c, 1);
    return layout;
}

core::Result<core::PixelType> pixel_type_of(const OmePixels& pixels,
                                            const std::optional<OmePageLayout>& page) {
    if (page) return page->pixel_type;
    if (const auto type = ome_pixel_type(pixels.pixel_type)) return *type;
    return tl::unexpected(core::error::unsupported_error(
        fmt::format("OME pixel type '{}'", pixels.pixel_type),
        "bit, complex and double-complex pixel types are not decoded.", "tiff"));
}

// (the_t, delta_t_s) of the first plane at C = 0, Z = 0 with a DeltaT for each T, by ascending
// T, and how many such planes there are in all.
struct DeltaTimes {
    std::vector<std::pair<std::uint32_t, double>> first_per_t{};
    std::size_t planes = 0;
};

DeltaTimes delta_times(const std::vector<OmePlane>& planes) {
    DeltaTimes times;
    for (const OmePlane& plane : planes)
        if (plane.the_c == 0 && plane.the_z == 0 && plane.delta_t_s)
            times.first_per_t.emplace_back(plane.the_t, *plane.delta_t_s);
    times.planes = times.first_per_t.size();
    auto& list = times.first_per_t;
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               list.end());
    return times;
}

std::optional<double> time_increment(const OmePixels& pixels, const DeltaTimes& times) {
    if (pixels.time_increment_s) return pixels.time_increment_s;
    const auto& list = times.first_per_t;
    if (times.planes < 2 || pixels.size_t < 2 || list.size() < 2) return std::nullopt;
    const double span_s = list.back().second - list.front().second;
    const double increment = span_s / static_cast<double>(list.back().first - list.front().first);
    if (!std::isfinite(increment)) return std::nullopt;
    return increment;
}

std::string color_text(std::int32_t color) {
    const auto bits = static_cast<std::uint32_t>(color);
    return fmt::format("#{:02X}{:02X}{:02X}", (bits >> 24) & 0xFF, (bits >> 16) & 0xFF,
                       (bits >> 8) & 0xFF);
}

double band_center(double start, double end) {
    constexpr double half_max = DBL_MAX / 2;
    if (std::fabs(start) > half_max || std::fabs(end) > half_max) return start / 2 + end / 2;
    return (start + end) / 2;
}

// Exposure in ms of the first plane of each info channel that has one.
std::vector<std::optional<double>> channel_exposures(const std::vector<OmePlane>& planes,
                                                     std::size_t size_c) {
    std::vector<std::optional<double>> exposures(size_c);
    for (const OmePlane& plane : planes)
        if (plane.exposure_time_s && plane.the_c < size_c && !exposures[plane.the_c])
            exposures[plane.the_c] = 1000.0 * *plane.exposure_time_s;
    return exposures;
}

core::ChannelInfo channel_info(const OmeDocumentIndex& index, const OmeInstrument* instrument,
                               const OmeChannel& channel, core::ChannelInfo info) {
    info.name = channel.name;
    info.fluorophore = channel.fluor;
    info.excitation_nm = channel.excitation_nm;
    info.emission_nm = channel.emission_nm;
    if (channel.color) info.color = color_text(*channel.color);
    info.acquisition_mode = find_normalized_at(
        index.document().annotations, index.referenced_annotations(channel.annotation_refs),
        "acquisition_mode");
    if (!info.acquisition_mode)
        info.acquisition_mode =
            core::experiment::imaging_modality(channel.acquisition_mode, channel.contrast_method);
    if (const auto band = emission_band(index, instrument, channel)) {
        const auto [start, end] = *band;
        info.emission_range_nm = std::pair{start, end};
        info.emission_band_start_nm = start;
        info.emission_band_end_nm = end;
        info.emission_band_center_nm = band_center(start, end);
    }
    return info;
}

std::vector<core::ChannelInfo> channels(const OmeDocumentIndex& index, const OmeImage& image,
                                        const SampleLayout& layout) {
    const OmeInstrument* instrument = index.image_instrument(image);
    const auto& ome_channels = image.pixels.channels;
    const auto exposures = channel_exposures(image.pixels.planes, layout.size_c);
    std::vector<core::ChannelInfo> list;
    list.reserve(layout.size_c);
    for (std::size_t c = 0; c < layout.size_c; ++c) {
        core::ChannelInfo info;
        info.index = static_cast<std::uint32_t>(c);
        info.exposure_ms = exposures[c];
        const std::size_t position =
            layout.split && !layout.per_sample_channels ? c / layout.spp : c;
        if (position < ome_channels.size())
            info = channel_info(index, instrument, ome_channels[position], std::move(info));
        list.push_back(std::move(info));
    }
    return list;
}

Value optional_number(std::optional<double> value) {
    return value ? core::info::json_number(*value) : Value(nullptr);
}

void add_extra(core::ImageInfo& info, const OmeDocumentIndex& index, const OmeImage& image,
               const DeltaTimes& times) {
    const OmeDocument& doc = index.document();
    const auto positions = index.referenced_annotations(image.annotation_refs);
    auto& extra = info.extra;
    const OmePixels& pixels = image.pixels;
    if (!image.id.empty()) extra["ome_image_id"] = image.id;
    if (image.description) extra["description"] = *image.description;
    if (pixels.significant_bits) extra["significant_bits"] = *pixels.significant_bits;
    const auto staged = std::find_if(pixels.planes.begin(), pixels.planes.end(), [](const auto& p) {
        return p.position_x_um || p.position_y_um;
    });
    if (staged != pixels.planes.end()) {
        core::json::Object position;
        position.push_back("x", optional_number(staged->position_x_um));
        position.push_back("y", optional_number(staged->position_y_um));
        position.push_back("z", optional_number(staged->position_z_um));
        extra["stage_position_um"] = std::move(position);
    }
    const auto& deltas = times.first_per_t;
    if (deltas.size() >= 2 && deltas.size() <= max_delta_t_entries) {
        core::json::Array values;
        values.reserve(deltas.size());
        for (const auto& [t, delta] : deltas)
            values.push_back(core::info::json_number(delta));
        extra["delta_t_s"] = std::move(values);
    }
    if (auto entries = annotation_entries_at(doc.annotations, positions); !entries.empty())
        extra["annotations"] = std::move(entries);
    if (auto entries = modulo_entries_at(doc.annotations, positions, pixels); !entries.empty())
        extra["modulo"] = std::move(entries);
    if (doc.creator) extra["ome_creator"] = *doc.creator;
}

std::vector<std::optional<OmePlaneRef>> page_refs(const core::ImageInfo& info,
                                                  const OmePixels& pixels,
                                                  const SampleLayout& layout,
                                                  const OmePlaneMap& map) {
    const OmePlaneGeometry geometry = OmePlaneGeometry::of(pixels);
    std::vector<std::optional<OmePlaneRef>> pages;
    pages.reserve(static_cast<std::size_t>(info.size_c) * info.size_z * info.size_t);
    for (std::uint32_t t = 0; t < info.size_t; ++t) {
        for (std::uint32_t z = 0; z < info.size_z; ++z) {
            for (std::uint32_t c = 0; c < info.size_c; ++c) {
                const std::uint32_t position = layout.split ? c / layout.spp : c;
                const std::uint64_t number = geometry.plane_number(position, z, t);
                if (number >= map.size() || !map[number]) {
                    pages.emplace_back();
                    continue;
                }
                OmePlaneRef ref{map[number]->file, map[number]->ifd, std::nullopt};
                if (layout.split) ref.sample = c % layout.spp;
                pages.emplace_back(ref);
            }
        }
    }
    return pages;
}

} // namespace

bool skips_image(const OmeImage& image) {
    return image.pixels.metadata_only || image.pixels.tiff_data.empty();
}

std::optional<core::PixelType> ome_pixel_type(std::string_view type) {
    using core::PixelType;
    static constexpr std::array<std::pair<std::string_view, PixelType>, 8> types{{
        {"int8", PixelType::Int8},
        {"int16", PixelType::Int16},
        {"int32", PixelType::Int32},
        {"uint8", PixelType::Uint8},
        {"uint16", PixelType::Uint16},
        {"uint32", PixelType::Uint32},
        {"float", PixelType::Float},
        {"double", PixelType::Double},
    }};
    for (const auto& [name, value] : types)
        if (name == type) return value;
    return std::nullopt;
}

core::Result<OmeImageBuild> build_ome_image(const OmeDocument& doc, const OmeImage& image,
                                            const OmePlaneMap& map, const OmeImageInput& input) {
    const OmePixels& pixels = image.pixels;
    TW_TRY(pixel_type, pixel_type_of(pixels, input.first_page));
    const SampleLayout layout = sample_layout(pixels, input.first_page);

    // Bound every list before it is allocated: the planes of this image, of the data set, and
    // the channel records.
    const std::uint64_t planes =
        core::checked_mul(
            core::checked_mul(layout.size_c, std::uint64_t{pixels.size_z}).value_or(UINT64_MAX),
            std::uint64_t{pixels.size_t})
            .value_or(UINT64_MAX);
    TW_CHECK(check_plane_count(planes));
    TW_CHECK(check_total_plane_count(core::saturating_add(input.planes_before, planes)));
    TW_CHECK(check_channel_count(layout.size_c));

    std::optional<OmeDocumentIndex> own_index;
    if (!input.document_index) own_index.emplace(doc);
    const OmeDocumentIndex& index = input.document_index ? *input.document_index : *own_index;

    OmeImageBuild built;
    core::ImageInfo& info = built.info;
    info = core::info::new_image(input.index, pixels.size_x, pixels.size_y, pixel_type);
    info.name = image.name;
    info.size_z = pixels.size_z;
    info.size_t = pixels.size_t;
    info.size_c = static_cast<std::uint32_t>(layout.size_c);
    info.samples_per_pixel = layout.info_spp;
    info.dimension_order = pixels.dimension_order.size() == 5 ? pixels.dimension_order : "XYZCT";
    info.physical_size = core::info::physical_size_um(
        pixels.physical_size_x_um, pixels.physical_size_y_um, pixels.physical_size_z_um);
    const DeltaTimes times = delta_times(pixels.planes);
    info.time_increment_s = time_increment(pixels, times);
    info.acquired_at = normalized_acquisition(index, image);
    info.channels = channels(index, image, layout);
    std::tie(info.objective, info.instrument) = apply_normalized_metadata(index, image);
    add_extra(info, index, image, times);

    built.pages = page_refs(info, pixels, layout, map);
    const auto unmapped = static_cast<std::uint64_t>(
        std::count(built.pages.begin(), built.pages.end(), std::nullopt));
    if (unmapped > 0)
        built.note = fmt::format(
            "image {}: {} of {} planes have no TiffData entry (reads of them fail; see `check`)",
            input.index, unmapped, planes);

    const auto names = image_file_names(built.pages, input.members);
    if (names_other_file(names, input.members))
        info.extra["files"] = core::json::Array(names.begin(), names.end());
    info.pyramid_levels = input.subifd_levels + 1;
    info = core::info::finish_image(std::move(info));
    return built;
}

} // namespace tarnwhistle::tiff::ome

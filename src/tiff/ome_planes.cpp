#include "tiff/ome_planes.hpp"

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/error.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return core::checked_mul(a, b).value_or(UINT64_MAX);
}

} // namespace

core::Result<void> check_plane_count(std::uint64_t planes) {
    if (planes <= max_image_planes) return {};
    return tl::unexpected(core::error::unsupported_error(
        fmt::format("an image with {} planes", planes),
        "Images with more than 8 388 608 (c, z, t) planes are not supported; the declared size "
        "may also be corrupt (run `check`).",
        "tiff"));
}

core::Result<void> check_total_plane_count(std::uint64_t planes) {
    if (planes <= max_dataset_planes) return {};
    return tl::unexpected(core::error::unsupported_error(
        fmt::format("OME images with {} planes in total", planes),
        "A data set may hold at most 16 777 216 (c, z, t) planes over all its images; the "
        "OME-XML may also be corrupt (run `check`).",
        "tiff"));
}

core::Result<void> check_channel_count(std::uint64_t channels) {
    if (channels <= max_image_channels) return {};
    return tl::unexpected(core::error::unsupported_error(
        fmt::format("an image with {} channels", channels),
        "Images with more than 65 536 channels are not supported; the declared size may also be "
        "corrupt (run `check`).",
        "tiff"));
}

std::array<char, 3> dimension_axes(std::string_view dimension_order) {
    std::array<char, 3> axes{};
    std::size_t found = 0;
    for (const char c : dimension_order) {
        if (c != 'C' && c != 'Z' && c != 'T') continue;
        if (found == 3) return {'Z', 'C', 'T'};
        axes[found++] = c;
    }
    if (found != 3) return {'Z', 'C', 'T'};
    return axes;
}

std::uint32_t plane_channels(const OmePixels& pixels) {
    if (pixels.channels.empty()) return pixels.size_c;
    const std::uint32_t spp = pixels.channels.front().samples_per_pixel;
    if (spp >= 2 && pixels.size_c % spp == 0) return pixels.size_c / spp;
    return pixels.size_c;
}

OmePlaneGeometry OmePlaneGeometry::of(const OmePixels& pixels) {
    return {dimension_axes(pixels.dimension_order), plane_channels(pixels), pixels.size_z,
            pixels.size_t};
}

std::uint64_t OmePlaneGeometry::plane_count() const {
    // Two 32-bit factors fit 64 bits; only the third can overflow.
    return saturating_mul(std::uint64_t{size_c} * size_z, size_t);
}

std::uint64_t OmePlaneGeometry::plane_number(std::uint64_t c, std::uint64_t z,
                                             std::uint64_t t) const {
    const auto coordinate = [&](char axis) { return axis == 'C' ? c : axis == 'Z' ? z : t; };
    const auto size = [&](char axis) -> std::uint64_t {
        return axis == 'C' ? size_c : axis == 'Z' ? size_z : size_t;
    };
    const std::uint64_t inner = core::saturating_add(
        coordinate(axes[1]), saturating_mul(size(axes[1]), coordinate(axes[2])));
    return core::saturating_add(coordinate(axes[0]), saturating_mul(size(axes[0]), inner));
}

} // namespace tarnwhistle::tiff::ome

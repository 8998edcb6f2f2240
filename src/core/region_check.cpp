#include "core/region_check.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::core::region {

Result<void> check_region_nonempty(const Region& region, std::uint32_t plane_width,
                                   std::uint32_t plane_height, std::string_view what) {
    if (region.width == 0 || region.height == 0) {
        return fail(error::usage_error(fmt::format(
            "region {} is empty; width and height must be at least 1", region_text(region))));
    }
    // Sums in 64 bits so a region near the top of the 32-bit range cannot wrap inside the plane.
    const std::uint64_t right = std::uint64_t{region.x} + region.width;
    const std::uint64_t bottom = std::uint64_t{region.y} + region.height;
    if (right > plane_width || bottom > plane_height) {
        return fail(error::usage_error(fmt::format(
            "region {} extends past {}, which is {} x {} pixels; regions are in the pixel "
            "coordinates of the level read (`info` → images[].resolution_levels lists each "
            "level's size)",
            region_text(region), what, plane_width, plane_height)));
    }
    return {};
}

Result<Plane> check_region(Plane plane, const Region& region, std::string_view what) {
    TW_CHECK(check_region_nonempty(region, plane.width, plane.height, what));
    if (region.x == 0 && region.y == 0 && region.width == plane.width &&
        region.height == plane.height) {
        return plane;
    }
    const std::uint64_t pixel = std::uint64_t{std::max<std::uint32_t>(plane.samples_per_pixel, 1)} *
                                pixel_type_size(plane.pixel_type);
    const std::uint64_t stride = std::uint64_t{plane.width} * pixel; // < 2^32 * 2^36
    const std::uint64_t expected =
        checked_mul<std::uint64_t>(stride, plane.height).value_or(UINT64_MAX);
    if (plane.data.size() < expected) {
        return fail(error::other_error(
            fmt::format("plane holds {} bytes, expected {}", plane.data.size(), expected)));
    }
    // The region lies inside the plane, so its bytes are fewer than the plane's.
    const std::uint64_t row_bytes = std::uint64_t{region.width} * pixel;
    const std::uint64_t total = row_bytes * region.height;
    auto out = Bytes::zeroed(static_cast<std::size_t>(total));
    if (!out) {
        return fail(error::other_error(fmt::format(
            "could not allocate {} bytes for region {} of {}", total, region_text(region), what)));
    }
    const std::uint8_t* src = plane.data.data();
    std::uint8_t* dst = out->data();
    for (std::uint32_t i = 0; i < region.height; ++i) {
        const std::uint64_t from = (std::uint64_t{region.y} + i) * stride + region.x * pixel;
        std::memcpy(dst + i * row_bytes, src + from, static_cast<std::size_t>(row_bytes));
    }
    Plane cut;
    cut.data = std::move(*out);
    cut.width = region.width;
    cut.height = region.height;
    cut.samples_per_pixel = plane.samples_per_pixel;
    cut.pixel_type = plane.pixel_type;
    return cut;
}

namespace {

struct Span1d {
    std::int64_t begin = 0;
    std::int64_t end = 0; // exclusive
};

// The overlap of a region axis [start, start + length) and a tile axis whose end saturates.
Span1d overlap(std::uint32_t start, std::uint32_t length, std::int64_t tile_start,
               std::uint32_t tile_length) {
    std::int64_t tile_end = 0;
    if (__builtin_add_overflow(tile_start, std::int64_t{tile_length}, &tile_end)) {
        tile_end = INT64_MAX;
    }
    const std::int64_t region_end = std::int64_t{start} + length;
    return {std::max<std::int64_t>(start, tile_start), std::min(region_end, tile_end)};
}

} // namespace

Result<std::uint64_t> copy_tile_overlap(std::span<std::uint8_t> destination, const Region& region,
                                        const TileView& tile, std::uint64_t bytes_per_pixel) {
    const Span1d xs = overlap(region.x, region.width, tile.x, tile.width);
    const Span1d ys = overlap(region.y, region.height, tile.y, tile.height);
    if (xs.begin >= xs.end || ys.begin >= ys.end) return std::uint64_t{0};
    // Both overlaps lie inside the region and the tile, so the differences below are in range.
    const auto columns = static_cast<std::uint64_t>(xs.end - xs.begin);
    const auto rows = static_cast<std::uint64_t>(ys.end - ys.begin);
    const auto tile_column = static_cast<std::uint64_t>(xs.begin - tile.x);
    const auto region_column = static_cast<std::uint64_t>(xs.begin - region.x);
    const auto row_bytes = checked_mul(columns, bytes_per_pixel);
    for (std::uint64_t r = 0; r < rows; ++r) {
        const auto y = ys.begin + static_cast<std::int64_t>(r);
        const auto tile_row = static_cast<std::uint64_t>(y - tile.y);
        const auto region_row = static_cast<std::uint64_t>(y - region.y);
        std::optional<std::uint64_t> from = checked_mul(tile_row, tile.stride);
        const auto from_column = checked_mul(tile_column, bytes_per_pixel);
        if (from && from_column) from = checked_add(*from, *from_column);
        // region_row × width + column < 2^64, times the pixel size checked.
        const auto to = checked_mul(region_row * region.width + region_column, bytes_per_pixel);
        const auto from_end = from && row_bytes ? checked_add(*from, *row_bytes) : std::nullopt;
        const auto to_end = to && row_bytes ? checked_add(*to, *row_bytes) : std::nullopt;
        if (!from_end || *from_end > tile.bytes.size()) {
            return fail(error::other_error(fmt::format(
                "tile at {},{} of {} x {} pixels holds {} bytes, too few for its row {}", tile.x,
                tile.y, tile.width, tile.height, tile.bytes.size(), tile_row)));
        }
        if (!to_end || *to_end > destination.size()) {
            return fail(error::other_error(
                fmt::format("region {} buffer holds {} bytes, too few for its row {}",
                            region_text(region), destination.size(), region_row)));
        }
        std::memcpy(destination.data() + *to, tile.bytes.data() + *from,
                    static_cast<std::size_t>(*row_bytes));
    }
    return columns * rows;
}

Result<void> check_tile_coverage(std::string_view format, std::uint64_t covered,
                                 const Region& region, std::string_view what) {
    const std::uint64_t total = std::uint64_t{region.width} * region.height;
    if (covered >= total) return {};
    return fail(error::corrupt_error(
        format, fmt::format("{} of {} pixels of region {} of {} lie in no tile of the file",
                            total - covered, total, region_text(region), what)));
}

} // namespace tarnwhistle::core::region

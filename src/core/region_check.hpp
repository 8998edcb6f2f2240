#pragma once
// The checks of a pixel region against the plane it is cut from, the cut itself, and the copy of
// decoded tiles into a region buffer. The checks run before any copy, so a bad region costs
// nothing.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/plane.hpp"
#include "core/result.hpp"

namespace tarnwhistle::core::region {

// Validates only: a usage error when the region is empty or extends past a plane of the given
// size. `what` names the plane, e.g. "image 0 level 1".
[[nodiscard]] Result<void> check_region_nonempty(const Region& region, std::uint32_t plane_width,
                                                 std::uint32_t plane_height, std::string_view what);

// The plane cut to the region. A region covering the whole plane hands back the same buffer; a
// plane whose data are shorter than its size says fails with an error of kind other.
[[nodiscard]] Result<Plane> check_region(Plane plane, const Region& region, std::string_view what);

// A decoded tile placed in the pixel coordinates of the level read.
struct TileView {
    std::span<const std::uint8_t> bytes{};
    std::uint64_t stride = 0; // bytes per row
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Copies the part of the tile that overlaps the region into `destination`, which holds the
// region's pixels packed at region.width × bytes_per_pixel per row; bytes outside the overlap are
// left as they are. Answers the number of pixels copied (0 when tile and region do not meet).
// A row of the overlap that the tile's bytes or the destination cannot hold is an error rather
// than a gap that would read back as zeros.
[[nodiscard]] Result<std::uint64_t> copy_tile_overlap(std::span<std::uint8_t> destination,
                                                      const Region& region, const TileView& tile,
                                                      std::uint64_t bytes_per_pixel);

// Succeeds when tiles that do not overlap each other covered every pixel of the region, `covered`
// being the sum of what copy_tile_overlap answered for them; otherwise a corrupt-file error of the
// format saying how many pixels no tile held.
[[nodiscard]] Result<void> check_tile_coverage(std::string_view format, std::uint64_t covered,
                                               const Region& region, std::string_view what);

} // namespace tarnwhistle::core::region

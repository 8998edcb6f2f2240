#pragma once
// The checks of a pixel region against the plane it is cut from, and the cut itself. They run
// before any copy, so a bad region costs nothing.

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

} // namespace tarnwhistle::core::region

#pragma once
// Pixel requests against a TIFF data set: range checks, plane-map lookup, page geometry checks,
// then the whole-plane or region decode.

#include <cstdint>

#include "core/plane.hpp"
#include "core/result.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff::dataset::read {

[[nodiscard]] core::Result<core::Plane> read_image_plane(TiffRecord& record, std::uint32_t image,
                                                         core::PlaneIndex plane);
[[nodiscard]] core::Result<core::Plane> read_region_level(TiffRecord& record, std::uint32_t image,
                                                          core::PlaneIndex plane,
                                                          std::uint32_t level,
                                                          const core::Region& region);
[[nodiscard]] core::Result<core::Plane> read_plane_level(TiffRecord& record, std::uint32_t image,
                                                         core::PlaneIndex plane,
                                                         std::uint32_t level);
// The page that holds level `level` (1 and up) of the plane whose full-resolution page is `ifd`
// of `file`; SubIFD layouts are kept in the record once read.
[[nodiscard]] core::Result<PageLayout> level_page(TiffRecord& record, std::uint32_t image,
                                                  std::uint64_t file, std::uint64_t ifd,
                                                  std::uint32_t level);

} // namespace tarnwhistle::tiff::dataset::read

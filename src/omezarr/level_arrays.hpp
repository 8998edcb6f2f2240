#pragma once
// The Zarr arrays of an exported image, one per pyramid level, and the wording of store failures.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/pixel_type.hpp"
#include "core/result.hpp"
#include "omezarr/export_options.hpp"
#include "omezarr/plan.hpp"
#include "zarr_store/store.hpp"

namespace tarnwhistle::omezarr::lib {

// "OME-Zarr {step}: {the store's message}", an other-kind error.
core::Error zarr_error(std::string_view step, const core::Error& error);
inline core::Error store_error(const core::Error& error) {
    return zarr_error("store", error);
}

// The description of a five-dimensional (t, c, z, y, x) array of the image's pixel type with a
// zero fill value and gzip level 5 for deflate. Refuses 64-bit and complex samples, then lzw.
[[nodiscard]] core::Result<zarr_store::ArrayMeta>
zarr_array_builder(std::vector<std::uint64_t> shape, std::vector<std::uint64_t> chunks,
                   core::PixelType type, Compression compression);

// Creates level `level` (width × height) of the image under its group and stores its document.
[[nodiscard]] core::Result<zarr_store::Array>
create_level_array(const ExportImage& image, std::uint32_t level, std::uint32_t width,
                   std::uint32_t height, const ExportOptions& options,
                   std::shared_ptr<const zarr_store::Store> store);

// "/{level}" under the root image, else "{group}/{level}".
std::string level_path(const std::string& group, std::uint64_t level);

} // namespace tarnwhistle::omezarr::lib

#include "omezarr/level_arrays.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"

namespace tarnwhistle::omezarr::lib {

core::Error zarr_error(std::string_view step, const core::Error& error) {
    return core::error::other_error(
        fmt::format("OME-Zarr {}: {}", step, core::error::display_error(error)));
}

core::Result<zarr_store::ArrayMeta> zarr_array_builder(std::vector<std::uint64_t> shape,
                                                       std::vector<std::uint64_t> chunks,
                                                       core::PixelType type,
                                                       Compression compression) {
    using core::PixelType;
    using zarr_store::DataType;
    DataType dt = DataType::Uint8;
    switch (type) {
    case PixelType::Int8:
        dt = DataType::Int8;
        break;
    case PixelType::Int16:
        dt = DataType::Int16;
        break;
    case PixelType::Int32:
        dt = DataType::Int32;
        break;
    case PixelType::Uint8:
        dt = DataType::Uint8;
        break;
    case PixelType::Uint16:
        dt = DataType::Uint16;
        break;
    case PixelType::Uint32:
        dt = DataType::Uint32;
        break;
    case PixelType::Float:
        dt = DataType::Float32;
        break;
    case PixelType::Double:
        dt = DataType::Float64;
        break;
    default:
        return tl::unexpected(core::error::unsupported_error(
            fmt::format("pixel type {}", core::pixel_type_name(type)),
            "Neither OME-Zarr nor OME-TIFF export writes 64-bit integer or complex samples. "
            "`tarnwhistle planes FILE --dump-dir DIR` writes each plane's raw little-endian "
            "samples instead.",
            "ome-zarr export"));
    }
    if (compression == Compression::Lzw) {
        return tl::unexpected(core::error::usage_error(
            "OME-Zarr export supports compression none or deflate (written as the Zarr gzip "
            "codec), not lzw"));
    }
    const auto compressor = compression == Compression::Deflate ? zarr_store::Compressor::Gzip
                                                                : zarr_store::Compressor::None;
    auto meta = zarr_store::describe_array(std::move(shape), std::move(chunks), dt, compressor, 5,
                                           {"t", "c", "z", "y", "x"});
    if (!meta) return tl::unexpected(zarr_error("array", meta.error()));
    return meta;
}

std::string level_path(const std::string& group, std::uint64_t level) {
    return group == "/" ? fmt::format("/{}", level) : fmt::format("{}/{}", group, level);
}

core::Result<zarr_store::Array> create_level_array(const ExportImage& image, std::uint32_t level,
                                                   std::uint32_t width, std::uint32_t height,
                                                   const ExportOptions& options,
                                                   std::shared_ptr<const zarr_store::Store> store) {
    const std::uint64_t s = std::max<std::uint32_t>(image.image->samples_per_pixel, 1);
    std::vector<std::uint64_t> shape{image.t_indices.size(), image.c_indices.size() * s,
                                     image.z_indices.size(), height, width};
    const auto edge = [&](std::uint32_t side) {
        return std::max<std::uint64_t>(1, std::min(side, options.chunk));
    };
    std::vector<std::uint64_t> chunks{1, 1, 1, edge(height), edge(width)};
    TW_TRY(meta, zarr_array_builder(std::move(shape), std::move(chunks), image.image->pixel_type,
                                    options.compression));
    auto array =
        zarr_store::Array::create(std::move(store), level_path(image.path, level), std::move(meta));
    if (!array) return tl::unexpected(zarr_error("array", array.error()));
    if (auto stored = array->store_metadata(); !stored) {
        return tl::unexpected(zarr_error("array metadata", stored.error()));
    }
    return std::move(*array);
}

} // namespace tarnwhistle::omezarr::lib

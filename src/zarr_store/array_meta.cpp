#include "zarr_store/array_meta.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/error.hpp"

namespace tarnwhistle::zarr_store {
namespace {

struct TypeRow {
    DataType type;
    std::string_view name;
    std::size_t size;
};

constexpr std::array<TypeRow, 10> kTypes{{{DataType::Int8, "int8", 1},
                                          {DataType::Int16, "int16", 2},
                                          {DataType::Int32, "int32", 4},
                                          {DataType::Int64, "int64", 8},
                                          {DataType::Uint8, "uint8", 1},
                                          {DataType::Uint16, "uint16", 2},
                                          {DataType::Uint32, "uint32", 4},
                                          {DataType::Uint64, "uint64", 8},
                                          {DataType::Float32, "float32", 4},
                                          {DataType::Float64, "float64", 8}}};

} // namespace

std::string_view data_type_name(DataType type) {
    return kTypes[static_cast<std::size_t>(type)].name;
}

std::size_t data_type_size(DataType type) {
    return kTypes[static_cast<std::size_t>(type)].size;
}

std::optional<DataType> data_type_from_name(std::string_view name) {
    for (const auto& row : kTypes)
        if (row.name == name) return row.type;
    return std::nullopt;
}

std::uint64_t ArrayMeta::chunk_elements() const {
    std::uint64_t n = 1;
    for (const auto c : chunks)
        n *= c; // bounded by check_meta
    return n;
}

core::Result<void> check_meta(const ArrayMeta& meta) {
    if (meta.shape.size() != meta.chunks.size()) {
        return tl::unexpected(core::error::other_error(
            fmt::format("the chunk shape has {} dimensions where the array has {}",
                        meta.chunks.size(), meta.shape.size())));
    }
    if (meta.shape.size() > kMaxDimensions) {
        return tl::unexpected(core::error::other_error(fmt::format(
            "{} dimensions (at most {} are supported)", meta.shape.size(), kMaxDimensions)));
    }
    std::uint64_t bytes = meta.element_size();
    for (const auto c : meta.chunks) {
        if (c == 0) return tl::unexpected(core::error::other_error("a chunk extent of 0"));
        const auto next = core::checked_mul(bytes, c);
        if (!next || *next > kMaxChunkBytes) {
            return tl::unexpected(core::error::other_error(
                fmt::format("one chunk would hold more than {} bytes", kMaxChunkBytes)));
        }
        bytes = *next;
    }
    if (meta.fill_bytes.size() != meta.element_size()) {
        return tl::unexpected(core::error::other_error("the fill value does not fit the type"));
    }
    if (meta.separator != '/' && meta.separator != '.') {
        return tl::unexpected(core::error::other_error(
            fmt::format("unsupported chunk key separator '{}'", meta.separator)));
    }
    return {};
}

core::Result<ArrayMeta> describe_array(std::vector<std::uint64_t> shape,
                                       std::vector<std::uint64_t> chunks, DataType type,
                                       Compressor compressor, int level,
                                       std::vector<std::string> dimension_names) {
    ArrayMeta meta;
    meta.shape = std::move(shape);
    meta.chunks = std::move(chunks);
    meta.data_type = type;
    meta.fill_value = std::uint64_t{0};
    meta.fill_bytes.assign(data_type_size(type), 0);
    meta.compressor = compressor;
    meta.level = level;
    meta.dimension_names = std::move(dimension_names);
    if (compressor == Compressor::Gzip && (level < 0 || level > 9)) {
        return tl::unexpected(
            core::error::other_error(fmt::format("gzip level {} (expected 0 to 9)", level)));
    }
    if (!meta.dimension_names.empty() && meta.dimension_names.size() != meta.shape.size()) {
        return tl::unexpected(
            core::error::other_error("the dimension names do not match the number of dimensions"));
    }
    TW_CHECK(check_meta(meta));
    return meta;
}

std::string chunk_key(const ArrayMeta& meta, std::span<const std::uint64_t> coords) {
    std::string key;
    if (meta.key_prefix_c) {
        key = "c";
        for (const auto c : coords) {
            key += meta.separator;
            key += fmt::format("{}", c);
        }
        return key;
    }
    if (coords.empty()) return "0";
    for (std::size_t i = 0; i < coords.size(); ++i) {
        if (i) key += meta.separator;
        key += fmt::format("{}", coords[i]);
    }
    return key;
}

} // namespace tarnwhistle::zarr_store

#pragma once
// What a Zarr array is: its shape, regular chunk grid, element type, fill value, chunk keys and
// codec chain, for both document versions the store reads (v2 `.zarray`, v3 `zarr.json`).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace tarnwhistle::zarr_store {

enum class DataType : std::uint8_t {
    Int8,
    Int16,
    Int32,
    Int64,
    Uint8,
    Uint16,
    Uint32,
    Uint64,
    Float32,
    Float64
};

// The v3 name ("uint16", "float32", …) and the size of one element in bytes.
std::string_view data_type_name(DataType type);
std::size_t data_type_size(DataType type);
std::optional<DataType> data_type_from_name(std::string_view name);

// Compression applied to the encoded bytes of a chunk.
enum class Compressor : std::uint8_t { None, Gzip, Zlib };

// The most dimensions an array may have, and the largest decoded chunk.
inline constexpr std::size_t kMaxDimensions = 32;
inline constexpr std::uint64_t kMaxChunkBytes = 2'147'483'648ull; // 2 GiB

struct ArrayMeta {
    int zarr_format = 3;
    std::vector<std::uint64_t> shape{};
    std::vector<std::uint64_t> chunks{};
    DataType data_type = DataType::Uint8;
    // The fill value as the document gives it (written back unchanged), and as one element's
    // bytes in little-endian order.
    core::json::Value fill_value = std::uint64_t{0};
    std::vector<std::uint8_t> fill_bytes{};
    bool big_endian = false;
    Compressor compressor = Compressor::None;
    int level = 0;
    // Chunk keys: v3 "default" keys start with "c" (c/0/1), v2 keys do not (0.1).
    bool key_prefix_c = true;
    char separator = '/';
    std::vector<std::string> dimension_names{};
    core::json::Object attributes{};

    std::size_t element_size() const { return data_type_size(data_type); }
    // Elements and bytes of one whole chunk (checked at creation and when opened).
    std::uint64_t chunk_elements() const;
};

// A v3 array description with a zero fill value, little-endian bytes, "/"-separated "c" keys and
// the given compression (gzip level 1..9 when Gzip). Checks the shape and chunk shape.
[[nodiscard]] core::Result<ArrayMeta>
describe_array(std::vector<std::uint64_t> shape, std::vector<std::uint64_t> chunks, DataType type,
               Compressor compressor, int level, std::vector<std::string> dimension_names);

// Checks shape against chunks (same rank, 1..kMaxDimensions, chunk extents at least 1, a chunk
// within kMaxChunkBytes) and the fill value's bytes against the type.
[[nodiscard]] core::Result<void> check_meta(const ArrayMeta& meta);

// The chunk's key below the array's node, e.g. "c/0/2/0/1/3" or "0.2.0.1.3".
std::string chunk_key(const ArrayMeta& meta, std::span<const std::uint64_t> coords);

} // namespace tarnwhistle::zarr_store

#pragma once
// Encoding and decoding one chunk through an array's codec chain: the bytes codec (byte order)
// and an optional gzip or zlib compression.

#include <cstdint>
#include <span>
#include <vector>

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "zarr_store/array_meta.hpp"

namespace tarnwhistle::zarr_store {

// The stored bytes of a whole chunk given its elements in the machine's little-endian order.
[[nodiscard]] core::Result<std::vector<std::uint8_t>>
encode_chunk(const ArrayMeta& meta, std::span<const std::uint8_t> raw);

// The chunk's elements (exactly chunk_elements() × element size bytes, little-endian) from its
// stored bytes; decompression stops at that size and anything else is an error.
[[nodiscard]] core::Result<core::Bytes> decode_chunk(const ArrayMeta& meta,
                                                     std::span<const std::uint8_t> stored);

} // namespace tarnwhistle::zarr_store

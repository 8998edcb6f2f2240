#pragma once
// Small containers around the general decompressors: the HDF5 LZ4 filter, the chunked subblock
// payload and the HiLo byte split of 16-bit samples.

#include <cstdint>
#include <optional>

#include "codecs/general.hpp"

namespace tarnwhistle::codecs {

// A chunk written by the HDF5 LZ4 filter: big-endian total size and block size, then LZ4 blocks
// each with its own length.
[[nodiscard]] CodecResult<core::Bytes> decompress_hdf5_lz4(ByteSpan payload);

// Undoes the HiLo split: the first half holds the first byte of every 16-bit sample, the second
// half the second byte. An odd last byte stays last. Nothing when memory cannot be had.
[[nodiscard]] std::optional<core::Bytes> unpack_hilo(ByteSpan data);

namespace chunked {

// The chunked subblock payload: a header of key-length-value entries, then Zstandard or LZ4
// chunks, optionally HiLo-split. `sample_size` is the image's bytes per sample (0 when it has
// none); `expected` the decoded size (0 = not declared, a ceiling of 1 GiB).
[[nodiscard]] CodecResult<core::Bytes>
decompress_chunked(ByteSpan payload, std::uint32_t sample_size, std::uint64_t expected);

} // namespace chunked
} // namespace tarnwhistle::codecs

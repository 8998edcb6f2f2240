#pragma once
// Blosc 1 chunks: a 16-byte header, block offsets, and per block one or more splits compressed
// by an inner codec, then un-shuffled.

#include <cstdint>

#include "codecs/general.hpp"

namespace tarnwhistle::codecs::blosc {

// Decodes one chunk to exactly its declared decoded size.
[[nodiscard]] CodecResult<core::Bytes> decompress_blosc(ByteSpan chunk);

// The inner decoders of Blosc splits; each writes into `out` (its size is the expected size) and
// answers the number of bytes produced.
[[nodiscard]] CodecResult<std::size_t> decompress_blosclz(ByteSpan data,
                                                          std::span<std::uint8_t> out);
[[nodiscard]] CodecResult<std::size_t> decompress_snappy(ByteSpan data,
                                                         std::span<std::uint8_t> out);

// The two shuffle filters undone over one block (`in` and `out` of the same length).
void byte_unshuffle(std::size_t type_size, ByteSpan in, std::span<std::uint8_t> out);
void bit_unshuffle(std::size_t type_size, ByteSpan in, std::span<std::uint8_t> out);

} // namespace tarnwhistle::codecs::blosc

#pragma once
// The general-purpose decompressors: zlib streams, Zstandard frames and raw LZ4 blocks.

#include <cstdint>
#include <span>

#include "codecs/codec_error.hpp"
#include "core/bytes.hpp"

namespace tarnwhistle::codecs {

using ByteSpan = std::span<const std::uint8_t>;

// A zlib stream. With expected n > 0 decoding stops once n bytes exist (a shorter output is
// returned for the caller to judge); with 0 the output may grow to 1 GiB, reaching it fails.
[[nodiscard]] CodecResult<core::Bytes> decompress_zlib(ByteSpan data, std::uint64_t expected);

// Zstandard frames. With expected n > 0 any other output length fails (SizeMismatch); with 0 the
// output may grow to 1 GiB. An output of 1 GiB or more always fails.
[[nodiscard]] CodecResult<core::Bytes> decompress_zstd(ByteSpan data, std::uint64_t expected);

// Zstandard frames decoded only up to `stop_at` bytes (> 0): for callers that cut the output to a
// known size anyway, so a hostile frame cannot make them decode more. A shorter output is
// returned as it is.
[[nodiscard]] CodecResult<core::Bytes> decompress_zstd_upto(ByteSpan data, std::uint64_t stop_at);

// One raw LZ4 block (no frame, no size prefix) decoding to at most `expected` bytes; the result
// holds the bytes produced.
[[nodiscard]] CodecResult<core::Bytes> decompress_lz4(ByteSpan data, std::uint64_t expected);

// LZ4 block decoding into a caller's buffer; answers the number of bytes written.
[[nodiscard]] CodecResult<std::size_t> decompress_lz4_into(ByteSpan data,
                                                           std::span<std::uint8_t> out);

namespace detail {
// Our own LZ4 block decoder alone, without liblz4: for the blocks liblz4 refuses, and for tests
// and fuzzing, which compare the two.
[[nodiscard]] CodecResult<std::size_t> decompress_lz4_own(ByteSpan data,
                                                          std::span<std::uint8_t> out);
} // namespace detail

} // namespace tarnwhistle::codecs

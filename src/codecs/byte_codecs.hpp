#pragma once
// Small byte-stream decompressors: LZF, PackBits and the TIFF variant of LZW.

#include <cstdint>

#include "codecs/general.hpp"

namespace tarnwhistle::codecs {

// LZF. `declared` (> 0) is an upper bound: output past it fails; 0 means a bound of 1 GiB.
[[nodiscard]] CodecResult<core::Bytes> decompress_lzf(ByteSpan data, std::uint64_t declared);

// PackBits. `expected` (> 0) cuts the output; 0 decodes the whole input.
[[nodiscard]] CodecResult<core::Bytes> decode_packbits(ByteSpan data, std::uint64_t expected);

// TIFF LZW. `declared` (> 0) is the exact size; 0 means any size below 1 GiB. Uses a per-thread
// 64 KiB scratch buffer.
[[nodiscard]] CodecResult<core::Bytes> decompress_lzw(ByteSpan data, std::uint64_t declared);

// TIFF LZW decoded only up to `stop_at` bytes (> 0), for callers that cut the output to a known
// size: decoding stops there, a shorter output is returned as it is.
[[nodiscard]] CodecResult<core::Bytes> decompress_lzw_upto(ByteSpan data, std::uint64_t stop_at);

} // namespace tarnwhistle::codecs

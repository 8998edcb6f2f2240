#pragma once
// The 8-bit route: libjpeg-turbo with a silent message hook and an error handler that returns
// control instead of exiting.

#include "codecs/jpeg.hpp"

namespace tarnwhistle::codecs::jpeg12 {

// Decodes a DCT stream of 8-bit precision (baseline, extended or progressive), 1/2^reduction of
// its size. `ycbcr` forces the colour transform of a three-component frame.
[[nodiscard]] CodecResult<DecodedJpeg>
decode_with_libjpeg(ByteSpan data, Ycbcr ycbcr, std::uint64_t max_bytes, std::uint32_t reduction);

} // namespace tarnwhistle::codecs::jpeg12

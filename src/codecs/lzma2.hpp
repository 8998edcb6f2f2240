#pragma once
// Raw LZMA2 streams (the chunk layer of .xz and .7z without any header or check around it).

#include <cstdint>

#include "codecs/general.hpp"

namespace tarnwhistle::codecs::lzma {

struct Lzma2Output {
    core::Bytes data;
    std::uint64_t consumed = 0; // input bytes up to and including the end byte
};

// Decodes one stream. `expected` (> 0) is the exact decoded size; 0 means any size up to 1 GiB.
[[nodiscard]] CodecResult<Lzma2Output> decompress_lzma2(ByteSpan data, std::uint64_t expected);

} // namespace tarnwhistle::codecs::lzma

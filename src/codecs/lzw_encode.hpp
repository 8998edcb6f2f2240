#pragma once
// The TIFF variant of LZW as an encoder: MSB-first codes of 9 to 12 bits, Clear (256) first,
// EndOfInformation (257) last, the code width growing one code early, and a Clear whenever the
// table fills, so every TIFF LZW decoder (ours included) reads the stream back.

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwhistle::codecs {

std::vector<std::uint8_t> compress_lzw(std::span<const std::uint8_t> data);

} // namespace tarnwhistle::codecs

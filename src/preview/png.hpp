#pragma once
// A PNG encoder for 8-bit greyscale or RGB rows: signature, IHDR, one zlib-compressed IDAT, IEND.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace tarnwhistle::preview::png {

enum class ColourKind : std::uint8_t { Grey = 0, Rgb = 2 }; // the PNG colour type codes

// `rows` holds height rows of width × channels bytes, top to bottom.
tl::expected<std::vector<std::uint8_t>, std::string> encode(std::uint32_t width,
                                                            std::uint32_t height, ColourKind kind,
                                                            std::span<const std::uint8_t> rows);

} // namespace tarnwhistle::preview::png

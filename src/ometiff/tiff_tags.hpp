#pragma once
// Field types and Compression values of the TIFF pages this writer produces; the tag numbers are
// the TIFF engine's named ones.

#include <cstdint>

#include "tiff/tags.hpp"

namespace tarnwhistle::ometiff::tags {

using namespace tiff::tags;

inline constexpr std::uint16_t kAscii = 2;
inline constexpr std::uint16_t kShort = 3;
inline constexpr std::uint16_t kLong = 4;
inline constexpr std::uint16_t kRational = 5;
inline constexpr std::uint16_t kLong8 = 16;
inline constexpr std::uint16_t kIfd8 = 18;

inline constexpr std::uint16_t kCompressionNone = 1;
inline constexpr std::uint16_t kCompressionLzw = 5;
inline constexpr std::uint16_t kCompressionDeflate = 8;

} // namespace tarnwhistle::ometiff::tags

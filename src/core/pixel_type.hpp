#pragma once
// The twelve sample types of image planes, with their info spelling, the NumPy type handed to
// Python and their size in bytes.

#include <cstdint>
#include <string_view>

namespace tarnwhistle::core {

enum class PixelType : std::uint8_t {
    Int8,
    Int16,
    Int32,
    Uint8,
    Uint16,
    Uint32,
    Float,
    Double,
    Int64,
    Uint64,
    Complex,
    DoubleComplex,
};

// "int8" … "float", "double", "complex", "double-complex".
std::string_view pixel_type_name(PixelType type);
// "int8" … "float32", "float64", "complex64", "complex128".
std::string_view pixel_type_numpy(PixelType type);
// 1, 2, 4, 8 or 16.
std::uint32_t pixel_type_size(PixelType type);

} // namespace tarnwhistle::core

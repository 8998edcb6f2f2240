#include "core/pixel_type.hpp"

#include <array>

namespace tarnwhistle::core {

namespace {
struct PixelTypeRow {
    std::string_view name;
    std::string_view numpy;
    std::uint32_t size;
};

constexpr std::array<PixelTypeRow, 12> kPixelTypes{{
    {"int8", "int8", 1},
    {"int16", "int16", 2},
    {"int32", "int32", 4},
    {"uint8", "uint8", 1},
    {"uint16", "uint16", 2},
    {"uint32", "uint32", 4},
    {"float", "float32", 4},
    {"double", "float64", 8},
    {"int64", "int64", 8},
    {"uint64", "uint64", 8},
    {"complex", "complex64", 8},
    {"double-complex", "complex128", 16},
}};

const PixelTypeRow& row_of(PixelType type) {
    const auto i = static_cast<std::size_t>(type);
    return kPixelTypes[i < kPixelTypes.size() ? i : 0];
}
} // namespace

std::string_view pixel_type_name(PixelType type) {
    return row_of(type).name;
}
std::string_view pixel_type_numpy(PixelType type) {
    return row_of(type).numpy;
}
std::uint32_t pixel_type_size(PixelType type) {
    return row_of(type).size;
}

} // namespace tarnwhistle::core

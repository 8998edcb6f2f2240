#include "core/stats/plate_grid.hpp"

#include <array>

#include "core/plate/plate_summary.hpp"

namespace tarnwhistle::core::stats {

std::pair<std::uint32_t, std::uint32_t> tile_grid(std::uint32_t rows, std::uint32_t columns) {
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 7> kLayouts{
        {{2, 3}, {3, 4}, {4, 6}, {6, 8}, {8, 12}, {16, 24}, {32, 48}}};
    for (const auto& layout : kLayouts)
        if (rows <= layout.first && columns <= layout.second) return layout;
    return {rows, columns};
}

std::string well_name(std::uint32_t row, std::uint32_t column) {
    const std::uint32_t number = column == UINT32_MAX ? column : column + 1;
    return plate::row_letters(row) + std::to_string(number);
}

} // namespace tarnwhistle::core::stats

#pragma once
// The standard plate layout that holds a set of wells, and well names.

#include <cstdint>
#include <string>
#include <utility>

namespace tarnwhistle::core::stats {

// The smallest standard layout (6 to 1536 wells) with at least these rows and columns, or the
// rows and columns themselves beyond 32 × 48.
std::pair<std::uint32_t, std::uint32_t> tile_grid(std::uint32_t rows, std::uint32_t columns);

// Row letters and the 1-based column: (0, 0) → A1, (26, 11) → AA12.
std::string well_name(std::uint32_t row, std::uint32_t column);

} // namespace tarnwhistle::core::stats

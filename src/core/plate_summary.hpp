#pragma once
// The plate view of an image set: a multi-well plate with the images of each well.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/extra_map.hpp"

namespace tarnwhistle::core {

struct PlateWell {
    std::string well{};             // e.g. A01
    std::string row{};              // row letters
    std::uint32_t column = 0;       // 1-based
    std::uint32_t row_index = 0;    // 0-based
    std::uint32_t column_index = 0; // 0-based
    std::vector<std::uint32_t> images{};
    std::uint64_t planes_missing = 0;
};

struct PlateSummary {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::string> plate_type{};
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::vector<PlateWell> wells{};
    std::uint32_t field_count = 0;
    std::uint64_t planes_expected = 0;
    std::uint64_t planes_absent = 0;
    std::uint64_t planes_missing = 0;
    bool complete = false;
    ExtraMap extra{};
};

} // namespace tarnwhistle::core

#include "core/plane.hpp"

#include <fmt/format.h>

namespace tarnwhistle::core {

std::string region_text(const Region& region) {
    return fmt::format("{},{},{},{}", region.x, region.y, region.width, region.height);
}

} // namespace tarnwhistle::core

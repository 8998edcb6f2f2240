#include "core/info/resolution_level.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwhistle::core::info {
namespace {

double downsample(std::uint32_t full, std::uint32_t size) {
    if (size == 0) return 1.0;
    const double ratio = static_cast<double>(full) / static_cast<double>(size);
    // log2(0) is -inf: such a level counts as no reduction, exponent 0.
    const double e = std::round(std::log2(ratio));
    const double exponent = std::isfinite(e) ? std::clamp(e, 0.0, 62.0) : 0.0;
    const double p = std::ldexp(1.0, static_cast<int>(exponent));
    if (std::fabs(static_cast<double>(full) / p - static_cast<double>(size)) <= 1.0) return p;
    return std::round(ratio * 1'000'000.0) / 1'000'000.0;
}

} // namespace

ResolutionLevel resolution_level(std::uint32_t level, std::uint32_t size_x, std::uint32_t size_y,
                                 std::uint32_t full_size_x, std::uint32_t full_size_y) {
    ResolutionLevel out;
    out.level = level;
    out.size_x = size_x;
    out.size_y = size_y;
    out.downsample_x = downsample(full_size_x, size_x);
    out.downsample_y = downsample(full_size_y, size_y);
    return out;
}

std::vector<ResolutionLevel> resolution_levels(const ImageInfo& image) {
    if (!image.resolution_levels.empty()) return image.resolution_levels;
    ResolutionLevel full;
    full.level = 0;
    full.size_x = image.size_x;
    full.size_y = image.size_y;
    return {full};
}

} // namespace tarnwhistle::core::info

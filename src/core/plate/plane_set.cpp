#include "core/plate/plane_set.hpp"

#include <vector>

namespace tarnwhistle::core::plate {

PlaneSet plane_set(const ExtraMap& extra, std::string_view key) {
    PlaneSet out;
    auto it = extra.find(key);
    if (it == extra.end()) return out;
    const auto* list = it->second.as_array();
    if (list == nullptr) return out;
    for (const JsonValue& member : *list) {
        const auto* triple = member.as_array();
        if (triple == nullptr) continue;
        std::vector<std::uint32_t> found;
        for (const JsonValue& v : *triple) {
            std::uint64_t n = 0;
            if (v.get_u64(n) && n <= UINT32_MAX) found.push_back(static_cast<std::uint32_t>(n));
            if (found.size() > 3) break;
        }
        if (found.size() == 3) out.insert({found[0], found[1], found[2]});
    }
    return out;
}

std::pair<PlaneSet, bool> missing_planes(const ImageInfo& image) {
    std::uint64_t n = 0;
    auto it = image.extra.find("planes_missing");
    if (it == image.extra.end() || !it->second.get_u64(n)) n = 0;
    return {plane_set(image.extra, "missing_planes"), n > 0 && n >= image.plane_count};
}

} // namespace tarnwhistle::core::plate

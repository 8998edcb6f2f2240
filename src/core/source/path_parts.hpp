#pragma once
// The components of a "/"-separated name, as the name checks and normalisation read them.

#include <string_view>
#include <vector>

namespace tarnwhistle::core::source {

// The name split at "/", leaving out empty components (runs of "/", a leading or trailing "/")
// and "."; ".." is kept for the caller to judge.
inline std::vector<std::string_view> path_parts(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t j = name.find('/', i);
        if (j == std::string_view::npos) j = name.size();
        const std::string_view part = name.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    return parts;
}

} // namespace tarnwhistle::core::source

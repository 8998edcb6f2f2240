#include "lib/flatten.hpp"

#include <fmt/format.h>

namespace tarnwhistle::native {

core::Result<std::vector<double>> flatten_parts(std::vector<std::vector<double>> parts,
                                                std::string_view what) {
    const std::size_t n = parts.empty() ? 0 : parts[0].size();
    for (const auto& p : parts) {
        if (p.size() != n)
            return core::fail(core::error::other_error(
                fmt::format("reader returned {} of unequal length ({} vs {})", what, p.size(), n)));
    }
    std::vector<double> flat;
    flat.reserve(parts.size() * n);
    for (auto& p : parts) {
        flat.insert(flat.end(), p.begin(), p.end());
        std::vector<double>().swap(p);
    }
    return flat;
}

} // namespace tarnwhistle::native

#pragma once
// One internal entry of a file (a record, stream, member or block), as the entries listing shows.

#include <cstdint>
#include <optional>
#include <string>

#include "core/extra_map.hpp"

namespace tarnwhistle::core {

struct LsEntry {
    std::string kind{};
    std::string name{};
    std::optional<std::uint64_t> offset{};
    std::optional<std::uint64_t> size{};
    std::optional<std::uint32_t> image{}; // the image the entry belongs to
    std::optional<JsonValue> details{};
};

} // namespace tarnwhistle::core

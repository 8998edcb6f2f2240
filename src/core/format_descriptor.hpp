#pragma once
// What a format says about itself; built anew on every call.

#include <string>
#include <vector>

#include "core/assurance_kinds.hpp"

namespace tarnwhistle::core {

struct FormatDescriptor {
    std::string id{};
    std::string name{};
    std::string vendor{};
    std::vector<std::string> extensions{}; // lower case, without the dot
    std::string family{};                  // e.g. "epr", "microscopy"
    bool can_read = false;
    bool can_write = false;
    ReaderConfidence confidence = ReaderConfidence::High;
    std::vector<std::string> known_gaps{}; // one sentence per known limitation
};

} // namespace tarnwhistle::core

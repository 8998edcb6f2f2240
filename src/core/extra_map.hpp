#pragma once
// The JSON value held by the info records (extra maps, quantities, vendor trees, per-plane
// records) and the sorted `extra` map built on it.

#include <cstdint>
#include <map>
#include <string>
#include "core/json/value.hpp"

namespace tarnwhistle::core {

using JsonValue = json::Value;

// Free-form vendor values of a record, kept sorted by key in ascending byte order.
using ExtraMap = std::map<std::string, JsonValue, std::less<>>;

} // namespace tarnwhistle::core

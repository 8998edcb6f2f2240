#pragma once
// The JSON value held by the info records (extra maps, quantities, vendor trees, per-plane
// records) and the sorted `extra` map built on it.
//
// JsonValue is a stand-in until the core's JSON value type lands: switch the one alias below to it
// and every record follows.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace tarnwhistle::core {

// Stand-in JSON value: null, a boolean, an integer, a float or a text.
struct PlaceholderJsonValue {
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string> value{};
    bool operator==(const PlaceholderJsonValue&) const = default;
};

using JsonValue = PlaceholderJsonValue;

// Free-form vendor values of a record, kept sorted by key in ascending byte order.
using ExtraMap = std::map<std::string, JsonValue, std::less<>>;

} // namespace tarnwhistle::core

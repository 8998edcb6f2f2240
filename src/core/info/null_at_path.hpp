#pragma once
// Setting the values that a field path names to null inside an info output's value tree.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::core::info {

// Which members of a key's value a path segment takes.
enum class SegmentSelector : std::uint8_t { Whole, EveryElement, OneElement };

// One segment of a dotted field path: "images[]" is key images, every element; "traces[0]" key
// traces, element 0; "extra" key extra, the whole member.
struct FieldPathSegment {
    std::string key{};
    SegmentSelector selector = SegmentSelector::Whole;
    std::uint64_t index = 0; // for OneElement
    friend bool operator==(const FieldPathSegment&, const FieldPathSegment&) = default;
};

// Sets every value the path reaches to null and answers how many were not null before. A path
// that names nothing (a missing key, a scalar where an object is needed, an index past the end)
// changes nothing; keys are never removed and arrays keep their length.
std::uint64_t null_at_path(json::Value& tree, const std::vector<FieldPathSegment>& path);

} // namespace tarnwhistle::core::info

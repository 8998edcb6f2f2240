#pragma once
// Display texts of JSON vendor-metadata values, for summaries.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::core::vendor {

// null and objects: none; booleans "true"/"false"; numbers in their JSON text; strings as they
// are (empty included); arrays: the texts of their elements joined with "+", none when no
// element gives one.
std::optional<std::string> value_text(const json::Value& value);

// The texts of the values that give one, in order.
std::vector<std::string> collect_texts(std::span<const json::Value> values);

} // namespace tarnwhistle::core::vendor

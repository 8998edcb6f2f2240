#pragma once
// Display texts of one key of a vendor tree or extra map.

#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::core::vendor {

// An array value gives the texts of its elements that have one, in order; any other value its
// own text as a one-element list (empty when it has none); an absent key an empty list.
std::vector<std::string> value_texts(const json::Object& map, std::string_view key);

} // namespace tarnwhistle::core::vendor

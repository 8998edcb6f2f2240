#pragma once
// Child-element lookups by local name in a parsed XML tree (namespaces are not compared).

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "core/xml/document.hpp"

namespace tarnwhistle::core::xml {

// The first child element (not a deeper descendant) whose local name is `name`.
std::optional<Node> find_element(Node node, std::string_view name);

// `find_element` step by step from `node`; none as soon as a step finds nothing (and for an
// empty list).
std::optional<Node> find_path(Node node, std::initializer_list<std::string_view> names);

// The child elements whose local name is `name`, in document order.
std::vector<Node> children_named(Node node, std::string_view name);

} // namespace tarnwhistle::core::xml

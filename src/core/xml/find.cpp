#include "core/xml/find.hpp"

namespace tarnwhistle::core::xml {

std::optional<Node> find_element(Node node, std::string_view name) {
    if (!node) return std::nullopt;
    for (Node child : node.children())
        if (child.is_element() && child.local_name() == name) return child;
    return std::nullopt;
}

std::optional<Node> find_path(Node node, std::initializer_list<std::string_view> names) {
    if (names.size() == 0) return std::nullopt;
    std::optional<Node> current = node;
    for (std::string_view name : names) {
        current = find_element(*current, name);
        if (!current) return std::nullopt;
    }
    return current;
}

std::vector<Node> children_named(Node node, std::string_view name) {
    std::vector<Node> out;
    if (!node) return out;
    for (Node child : node.children())
        if (child.is_element() && child.local_name() == name) out.push_back(child);
    return out;
}

} // namespace tarnwhistle::core::xml

#pragma once
// A read-only XML document tree: elements with local names, namespace names resolved from the
// xmlns declarations in scope, attributes with their namespaces, merged text nodes (character
// data, CDATA and references), and for every element the byte offset and line of its start
// tag. Comments and processing instructions are not kept. Parsing is strict (well-formed XML,
// namespace prefixes declared) and bounded: by a node budget, a byte budget for what the tree
// holds, a depth cap, and a total for entity expansion. Document type declarations are refused
// unless the caller allows them; their internal entities are then expanded, external ones never
// loaded.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwhistle::core::xml {

struct DocumentOptions {
    bool allow_doctype = false;
    std::size_t max_nodes = 0xFFFFFFFEu;          // elements and text nodes
    std::size_t max_bytes = std::size_t{1} << 30; // names, values, texts and node records
    std::size_t max_depth = 1024;
    std::size_t max_entity_bytes = std::size_t{1} << 20; // total replacement text expanded
};

enum class NodeKind : std::uint8_t { Element, Text };

namespace detail {
struct DocumentData;
}

class Node;

struct AttributeRef {
    std::string_view name; // qualified name as written
    std::string_view local_name;
    std::string_view namespace_uri; // empty when the attribute is in no namespace
    std::string_view value;         // normalised, references replaced
};

// A handle to one node; valid while its Document lives. A default handle is null.
class Node {
public:
    Node() = default;
    explicit operator bool() const { return data_ != nullptr; }
    bool operator==(const Node& other) const = default;

    NodeKind kind() const;
    bool is_element() const { return data_ && kind() == NodeKind::Element; }
    bool is_text() const { return data_ && kind() == NodeKind::Text; }

    // Element names: qualified as written, local part, prefix, and resolved namespace name
    // (empty when the element is in no namespace). Empty for text nodes.
    std::string_view name() const;
    std::string_view local_name() const;
    std::string_view prefix() const;
    std::string_view namespace_uri() const;

    // Absolute byte offset of the element's '<' (of a text node: of its first piece), and the
    // 1-based line there.
    std::uint64_t offset() const;
    std::uint64_t line() const;

    // The content of a text node; empty for elements.
    std::string_view text() const;
    // The text of every text node below this node, in document order.
    std::string descendant_text() const;

    std::size_t attribute_count() const;
    AttributeRef attribute_at(std::size_t i) const;
    // The value of the first attribute with this local name, whatever its namespace.
    std::optional<std::string_view> attribute(std::string_view local_name) const;

    Node parent() const;
    Node first_child() const;
    Node next_sibling() const;
    // The first child element with this local name.
    Node first_child(std::string_view local_name) const;

    // Child nodes (elements and text) in document order.
    class NodeRange children() const;

private:
    friend class Document;
    Node(const detail::DocumentData* data, std::uint32_t index) : data_(data), index_(index) {}

    const detail::DocumentData* data_ = nullptr;
    std::uint32_t index_ = 0;
};

// Iterates siblings from a first node.
class NodeIterator {
public:
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    NodeIterator() = default;
    explicit NodeIterator(Node n) : node_(n) {}
    Node operator*() const { return node_; }
    NodeIterator& operator++() {
        node_ = node_.next_sibling();
        return *this;
    }
    NodeIterator operator++(int) {
        NodeIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const NodeIterator& other) const { return node_ == other.node_; }

private:
    Node node_;
};

class NodeRange {
public:
    explicit NodeRange(Node first) : first_(first) {}
    NodeIterator begin() const { return NodeIterator(first_); }
    NodeIterator end() const { return NodeIterator(); }

private:
    Node first_;
};

inline NodeRange Node::children() const {
    return NodeRange(first_child());
}

class Document {
public:
    // Parses a whole document (UTF-8, a leading byte-order mark allowed). Errors are corrupt-file
    // errors of format "xml" carrying the byte offset, and line and column in their text.
    [[nodiscard]] static Result<Document> parse(std::string_view text,
                                                const DocumentOptions& options = {});

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    Node root() const;
    std::size_t node_count() const;

private:
    explicit Document(std::unique_ptr<detail::DocumentData> data);
    std::unique_ptr<detail::DocumentData> data_;
};

} // namespace tarnwhistle::core::xml

// The XML tree parser with small limits (nodes, bytes, depth, entity expansion), document type
// declarations allowed or not, and a walk over everything it built.

#include <vector>

#include "core/xml/document.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

namespace {

void walk(const core::xml::Document& doc) {
    std::vector<core::xml::Node> stack{doc.root()};
    std::size_t visited = 0;
    while (!stack.empty()) {
        const auto node = stack.back();
        stack.pop_back();
        if (!node) continue;
        if (++visited > doc.node_count()) __builtin_trap(); // the tree has a cycle
        (void)node.name();
        (void)node.namespace_uri();
        (void)node.prefix();
        (void)node.offset();
        (void)node.line();
        (void)node.text();
        for (std::size_t i = 0; i < node.attribute_count(); ++i)
            (void)node.attribute_at(i);
        if (node.is_element()) (void)node.attribute("id");
        if (node.parent() && !node.parent().is_element()) __builtin_trap();
        for (auto child : node.children())
            stack.push_back(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const auto owned = fuzz::copy_bytes(fuzz::as_span(data + 1, size - 1));
    const auto text = fuzz::as_text(owned.data(), owned.size());

    core::xml::DocumentOptions options;
    options.allow_doctype = (control & 1) != 0;
    if ((control & 2) != 0) {
        options.max_nodes = 64;
        options.max_bytes = 4096;
        options.max_depth = 16;
        options.max_entity_bytes = 1024;
    } else {
        options.max_nodes = 1 << 20;
        options.max_bytes = 16 << 20;
        options.max_entity_bytes = 1 << 20;
    }
    auto doc = core::xml::Document::parse(text, options);
    if (!doc) return 0;
    walk(*doc);
    if ((control & 4) != 0) (void)doc->root().descendant_text();
    return 0;
}

#include "core/xml/document.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/xml/entities.hpp"
#include "core/xml/pull_reader.hpp"
#include "core/xml/text.hpp"

namespace tarnwhistle::core::xml {

namespace detail {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct Span {
    std::size_t begin = 0;
    std::size_t size = 0;
};

struct NodeRecord {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    Span text; // element: qualified name; text node: content
    std::uint32_t parent = kNone;
    std::uint32_t first_child = kNone;
    std::uint32_t last_child = kNone;
    std::uint32_t next_sibling = kNone;
    std::uint32_t attr_begin = 0;
    std::uint32_t attr_count = 0;
    std::uint32_t ns = 0; // index into namespaces; 0 is "no namespace"
    NodeKind kind = NodeKind::Element;
};

struct AttributeRecord {
    Span name;
    Span value;
    std::uint32_t ns = 0;
};

struct DocumentData {
    std::string pool; // every name, value and text, back to back
    std::vector<NodeRecord> nodes;
    std::vector<AttributeRecord> attributes;
    std::vector<std::string> namespaces{std::string()};

    std::string_view view(Span s) const { return std::string_view(pool).substr(s.begin, s.size); }
};

} // namespace detail

namespace {

using detail::AttributeRecord;
using detail::DocumentData;
using detail::kNone;
using detail::NodeRecord;
using detail::Span;

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
constexpr std::size_t kMaxEntityDepth = 32;

class Builder {
public:
    Builder(std::string_view input, const DocumentOptions& options)
        : input_(input), options_(options), data_(std::make_unique<DocumentData>()) {
        // The xml prefix is bound without a declaration.
        data_->namespaces.emplace_back(kXmlNamespace);
        bindings_.push_back(Binding{"xml", 1});
    }

    Result<std::unique_ptr<DocumentData>> run() {
        PullOptions po;
        po.strict = true;
        po.max_depth = options_.max_depth;
        PullReader reader(input_, po);
        // Names and texts take about as many bytes as the input: one allocation up front.
        data_->pool.reserve(std::min(input_.size(), options_.max_bytes));
        TW_CHECK(consume(reader, std::nullopt));
        if (data_->nodes.empty()) return fail_at(input_.size(), "no root element");
        return std::move(data_);
    }

private:
    struct Binding {
        std::string prefix; // empty for the default namespace
        std::uint32_t ns = 0;
    };
    struct Open {
        std::uint32_t node;
        std::size_t bindings_mark;
    };

    tl::unexpected<Error> fail_at(std::uint64_t offset, std::string what) const {
        std::string detail = fmt::format("{} at byte {}", what, offset);
        if (offset <= input_.size()) {
            const std::string_view before = input_.substr(0, offset);
            const auto line = 1 + std::count(before.begin(), before.end(), '\n');
            const auto nl = before.rfind('\n');
            const auto column = nl == std::string_view::npos ? offset + 1 : offset - nl;
            detail += fmt::format(" (line {}, column {})", line, column);
        }
        return tl::unexpected<Error>(error::corrupt_error("xml", std::move(detail), offset));
    }

    std::size_t used_bytes() const {
        return data_->pool.size() + data_->nodes.size() * sizeof(NodeRecord) +
               data_->attributes.size() * sizeof(AttributeRecord);
    }

    Result<bool> check_bytes(std::uint64_t offset, std::size_t more) const {
        if (more > options_.max_bytes || used_bytes() > options_.max_bytes - more)
            return fail_at(offset, fmt::format("the document needs more than {} bytes of memory",
                                               options_.max_bytes));
        return true;
    }

    std::uint64_t line_at(std::uint64_t offset) {
        // Offsets only grow, so lines are counted once over the whole input.
        if (offset > counted_to_ && offset <= input_.size()) {
            const char* b = input_.data() + counted_to_;
            lines_ += static_cast<std::uint64_t>(std::count(b, input_.data() + offset, '\n'));
            counted_to_ = offset;
        }
        return lines_ + 1;
    }

    Span store(std::string_view s) {
        Span span{data_->pool.size(), s.size()};
        data_->pool.append(s);
        return span;
    }

    // Appends text with line ends normalised (CR LF and lone CR become LF).
    void append_normalized(std::string_view s) {
        if (std::memchr(s.data(), '\r', s.size()) == nullptr) {
            data_->pool.append(s);
            return;
        }
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r') {
                data_->pool.push_back('\n');
                if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            } else {
                data_->pool.push_back(s[i]);
            }
        }
    }

    Result<std::uint32_t> new_node(std::uint64_t offset, NodeKind kind) {
        if (data_->nodes.size() >= options_.max_nodes)
            return fail_at(offset,
                           fmt::format("the document has more than {} nodes", options_.max_nodes));
        TW_CHECK(check_bytes(offset, sizeof(NodeRecord)));
        const auto index = static_cast<std::uint32_t>(data_->nodes.size());
        NodeRecord rec;
        rec.kind = kind;
        rec.offset = offset;
        if (!open_.empty()) {
            const std::uint32_t parent = open_.back().node;
            rec.parent = parent;
            NodeRecord& p = data_->nodes[parent];
            if (p.last_child == kNone)
                p.first_child = index;
            else
                data_->nodes[p.last_child].next_sibling = index;
            p.last_child = index;
        }
        data_->nodes.push_back(rec);
        return index;
    }

    // Text goes into the open element's last child when that is a text node still at the end of
    // the pool; otherwise into a new text node.
    Result<bool> add_text(std::string_view piece, std::uint64_t offset, bool normalize) {
        if (open_.empty() || piece.empty()) return true; // white space outside the root
        TW_CHECK(check_bytes(offset, piece.size()));
        const NodeRecord& parent = data_->nodes[open_.back().node];
        std::uint32_t target = parent.last_child;
        if (target == kNone || text_break_ || data_->nodes[target].kind != NodeKind::Text ||
            data_->nodes[target].text.begin + data_->nodes[target].text.size !=
                data_->pool.size()) {
            TW_TRY(index, new_node(offset, NodeKind::Text));
            target = index;
            data_->nodes[target].line = line_at(offset);
            data_->nodes[target].text.begin = data_->pool.size();
        }
        if (normalize)
            append_normalized(piece);
        else
            data_->pool.append(piece);
        NodeRecord& rec = data_->nodes[target];
        rec.text.size = data_->pool.size() - rec.text.begin;
        text_break_ = false;
        return true;
    }

    std::optional<std::uint32_t> lookup(std::string_view prefix) const {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->prefix == prefix) return it->ns;
        }
        if (prefix.empty()) return 0; // no default namespace declared
        return std::nullopt;
    }

    std::uint32_t intern_namespace(std::string_view uri) {
        if (uri.empty()) return 0;
        // Documents use a handful of namespaces; a map keeps hostile ones linear.
        const auto it = namespace_index_.find(std::string(uri));
        if (it != namespace_index_.end()) return it->second;
        if (uri == kXmlNamespace) return 1;
        const auto index = static_cast<std::uint32_t>(data_->namespaces.size());
        data_->namespaces.emplace_back(uri);
        namespace_index_.emplace(std::string(uri), index);
        return index;
    }

    Result<bool> enter_entity(std::string_view name, std::uint64_t offset,
                              const EntityDeclaration*& decl) {
        decl = entities_.find(name);
        if (decl == nullptr) return fail_at(offset, fmt::format("an unknown entity &{};", name));
        if (decl->external)
            return fail_at(offset, fmt::format("a reference to the external entity &{}; "
                                               "(external entities are never loaded)",
                                               name));
        if (std::find(expanding_.begin(), expanding_.end(), name) != expanding_.end())
            return fail_at(offset, fmt::format("the entity &{}; refers to itself", name));
        if (expanding_.size() >= kMaxEntityDepth)
            return fail_at(offset, fmt::format("entities nested deeper than {}", kMaxEntityDepth));
        entity_bytes_ += decl->value.size();
        if (entity_bytes_ > options_.max_entity_bytes)
            return fail_at(offset, fmt::format("entity expansion exceeds {} bytes (at &{};)",
                                               options_.max_entity_bytes, name));
        return true;
    }

    // An attribute value with references expanded (entities recursively, bounded) and white
    // space normalised.
    Result<bool> expand_attribute(std::string_view raw, std::uint64_t offset, std::string& out) {
        if (raw.find_first_of("&<\t\n\r") == std::string_view::npos) {
            out.append(raw); // the common case: nothing to replace
            return true;
        }
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\r') {
                out.push_back(' ');
                if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            } else if (c == '\t' || c == '\n') {
                out.push_back(' ');
            } else if (c == '<') {
                return fail_at(offset, "a '<' inside an attribute value");
            } else if (c == '&') {
                const auto semi = raw.find(';', i + 1);
                if (semi == std::string_view::npos)
                    return fail_at(offset, "a '&' that does not start a reference");
                const std::string_view body = raw.substr(i + 1, semi - i - 1);
                if (auto ch = predefined_entity(body)) {
                    out.push_back(*ch);
                } else if (!body.empty() && body[0] == '#') {
                    const auto cp = character_reference(body);
                    if (!cp)
                        return fail_at(offset, fmt::format("a bad character reference &{};", body));
                    append_utf8(out, *cp);
                } else {
                    if (!is_xml_name(body))
                        return fail_at(offset, "a '&' that does not start a reference");
                    const EntityDeclaration* decl = nullptr;
                    TW_CHECK(enter_entity(body, offset, decl));
                    expanding_.emplace_back(body);
                    TW_CHECK(expand_attribute(decl->value, offset, out));
                    expanding_.pop_back();
                }
                i = semi;
            } else {
                out.push_back(c);
            }
            if (out.size() > options_.max_bytes)
                return fail_at(offset, "an attribute value larger than the memory budget");
        }
        return true;
    }

    // Where a piece of an event lies in the input; inside an entity, the reference's offset.
    std::uint64_t position_of(std::string_view piece, std::optional<std::uint64_t> origin) const {
        if (origin) return *origin;
        return static_cast<std::uint64_t>(piece.data() - input_.data());
    }

    Result<bool> start_element(const Event& e, std::optional<std::uint64_t> origin) {
        const std::uint64_t offset = origin.value_or(e.offset);
        if (open_.size() >= options_.max_depth)
            return fail_at(offset,
                           fmt::format("elements nested deeper than {}", options_.max_depth));
        const std::size_t mark = bindings_.size();

        // Namespace declarations first: they apply to the element's own name and attributes.
        std::string value;
        for (const Attribute& a : e.attributes) {
            const bool default_decl = a.name == "xmlns";
            if (!default_decl && a.prefix() != "xmlns") continue;
            const std::uint64_t at = position_of(a.name, origin);
            value.clear();
            TW_CHECK(expand_attribute(a.raw_value, at, value));
            const std::string_view prefix = default_decl ? std::string_view{} : a.local_name();
            if (!default_decl && value.empty())
                return fail_at(at, fmt::format("the prefix {} is bound to an empty name", prefix));
            if (prefix == "xmlns" || (prefix == "xml") != (value == kXmlNamespace) ||
                value == kXmlnsNamespace)
                return fail_at(at, fmt::format("a reserved namespace binding {}", a.name));
            bindings_.push_back(Binding{std::string(prefix), intern_namespace(value)});
        }

        TW_TRY(index, new_node(offset, NodeKind::Element));
        const auto element_ns = lookup(e.prefix());
        if (!element_ns)
            return fail_at(offset, fmt::format("an undeclared namespace prefix {}", e.prefix()));
        TW_CHECK(check_bytes(offset, e.name.size()));
        {
            NodeRecord& rec = data_->nodes[index];
            rec.line = line_at(offset);
            rec.ns = *element_ns;
            rec.text = store(e.name);
            rec.attr_begin = static_cast<std::uint32_t>(data_->attributes.size());
        }

        seen_attributes_.clear();
        for (const Attribute& a : e.attributes) {
            if (a.name == "xmlns" || a.prefix() == "xmlns") continue;
            const std::uint64_t at = position_of(a.name, origin);
            std::uint32_t ns = 0;
            if (!a.prefix().empty()) {
                const auto found = lookup(a.prefix());
                if (!found)
                    return fail_at(at,
                                   fmt::format("an undeclared namespace prefix {}", a.prefix()));
                ns = *found;
            }
            if (e.attributes.size() <= 16) {
                const std::size_t first = data_->nodes[index].attr_begin;
                for (std::size_t k = first; k < data_->attributes.size(); ++k) {
                    const AttributeRecord& other = data_->attributes[k];
                    if (other.ns == ns && local_name(data_->view(other.name)) == a.local_name())
                        return fail_at(at, fmt::format("a repeated attribute {}", a.name));
                }
            } else if (!seen_attributes_.emplace(ns, a.local_name()).second) {
                // Many attributes: a set instead of comparing every pair.
                return fail_at(at, fmt::format("a repeated attribute {}", a.name));
            }
            value.clear();
            TW_CHECK(expand_attribute(a.raw_value, at, value));
            TW_CHECK(check_bytes(at, a.name.size() + value.size() + sizeof(AttributeRecord)));
            AttributeRecord rec;
            rec.name = store(a.name);
            rec.value = store(value);
            rec.ns = ns;
            data_->attributes.push_back(rec);
        }
        NodeRecord& rec = data_->nodes[index];
        rec.attr_count = static_cast<std::uint32_t>(data_->attributes.size() - rec.attr_begin);

        if (e.self_closing) {
            bindings_.resize(mark);
        } else {
            open_.push_back(Open{index, mark});
        }
        return true;
    }

    Result<bool> end_element(const Event& e, std::optional<std::uint64_t> origin) {
        if (open_.size() <= entity_floor_)
            return fail_at(origin.value_or(e.offset),
                           "an end tag inside an entity that closes an outer element");
        bindings_.resize(open_.back().bindings_mark);
        open_.pop_back();
        return true;
    }

    Result<bool> reference(const Event& e, std::optional<std::uint64_t> origin) {
        const std::uint64_t offset = origin.value_or(e.offset);
        if (e.resolved) return add_text(e.text, offset, false);
        if (!e.name.empty() && e.name[0] == '#')
            return fail_at(offset, fmt::format("a bad character reference &{};", e.name));
        const EntityDeclaration* decl = nullptr;
        TW_CHECK(enter_entity(e.name, offset, decl));
        const std::string_view value = decl->value;
        if (value.find_first_of("<&") == std::string_view::npos)
            return add_text(value, offset, true);
        // Replacement text with markup or references is parsed as content of its own, in place.
        expanding_.emplace_back(e.name);
        const std::size_t floor = entity_floor_;
        entity_floor_ = open_.size();
        PullOptions po;
        po.strict = true;
        po.fragment = true;
        po.max_depth = options_.max_depth;
        PullReader inner(value, po); // its positions count within the replacement text
        auto result = consume(inner, offset);
        if (!result) {
            // Name the entity once, at the outermost reference; inner ones pass the error on.
            const auto* corrupt = result.error().as<CorruptError>();
            if (corrupt == nullptr || expanding_.size() > 1) return result;
            return fail_at(
                offset, fmt::format("{} in the replacement text of &{};", corrupt->detail, e.name));
        }
        if (open_.size() != entity_floor_)
            return fail_at(offset, fmt::format("the entity &{}; leaves an element open", e.name));
        entity_floor_ = floor;
        expanding_.pop_back();
        return true;
    }

    Result<bool> doctype(const Event& e) {
        if (!options_.allow_doctype)
            return fail_at(e.offset, "a document type declaration (not allowed here)");
        // Only the top-level reader, whose window is the whole input, reports a DOCTYPE here.
        const auto subset_offset =
            e.text.empty() ? e.offset : static_cast<std::uint64_t>(e.text.data() - input_.data());
        TW_TRY(table, parse_internal_subset(e.text, subset_offset));
        entities_ = std::move(table);
        return true;
    }

    // Reads events until the end of the reader's input. `origin` is set inside entity
    // replacement text: nodes built there take the offset of the reference.
    Result<bool> consume(PullReader& reader, std::optional<std::uint64_t> origin) {
        for (;;) {
            TW_TRY(e, reader.next());
            switch (e.kind) {
            case EventKind::StartElement:
                TW_CHECK(start_element(e, origin));
                break;
            case EventKind::EndElement:
                TW_CHECK(end_element(e, origin));
                break;
            case EventKind::Text:
                TW_CHECK(add_text(e.text, origin.value_or(e.offset), true));
                break;
            case EventKind::CData:
                TW_CHECK(add_text(e.text, origin.value_or(e.offset), true));
                break;
            case EventKind::Reference:
                TW_CHECK(reference(e, origin));
                break;
            case EventKind::Doctype:
                if (origin) return fail_at(*origin, "a document type declaration inside an entity");
                TW_CHECK(doctype(e));
                break;
            case EventKind::EndOfInput:
                return true;
            case EventKind::Comment:
            case EventKind::ProcessingInstruction:
                // Not kept, but they part the text around them into two text nodes.
                text_break_ = true;
                break;
            case EventKind::Declaration:
            case EventKind::NeedMore:
                break;
            }
        }
    }

    std::string_view input_;
    const DocumentOptions& options_;
    std::unique_ptr<DocumentData> data_;
    std::vector<Open> open_;
    std::vector<Binding> bindings_;
    std::unordered_map<std::string, std::uint32_t> namespace_index_;
    std::set<std::pair<std::uint32_t, std::string_view>> seen_attributes_;
    EntityTable entities_;
    std::vector<std::string> expanding_; // entities being expanded, outermost first
    bool text_break_ = false;            // a comment or PI since the last text
    std::size_t entity_floor_ = 0;       // open elements that the current entity may not close
    std::size_t entity_bytes_ = 0;
    std::uint64_t counted_to_ = 0;
    std::uint64_t lines_ = 0;
};

} // namespace

// Node -----------------------------------------------------------------------------------------

namespace {
const NodeRecord& record(const DocumentData* d, std::uint32_t i) {
    return d->nodes[i];
}
} // namespace

NodeKind Node::kind() const {
    return record(data_, index_).kind;
}

std::string_view Node::name() const {
    if (!is_element()) return {};
    return data_->view(record(data_, index_).text);
}

std::string_view Node::local_name() const {
    return xml::local_name(name());
}
std::string_view Node::prefix() const {
    return name_prefix(name());
}

std::string_view Node::namespace_uri() const {
    if (!is_element()) return {};
    return data_->namespaces[record(data_, index_).ns];
}

std::uint64_t Node::offset() const {
    return data_ ? record(data_, index_).offset : 0;
}
std::uint64_t Node::line() const {
    return data_ ? record(data_, index_).line : 0;
}

std::string_view Node::text() const {
    if (!is_text()) return {};
    return data_->view(record(data_, index_).text);
}

std::string Node::descendant_text() const {
    std::string out;
    if (!data_) return out;
    if (is_text()) return std::string(text());
    // Nodes are stored in document order, and a subtree is a contiguous run of them.
    const std::uint32_t end = [&] {
        for (Node n = *this; n; n = n.parent()) {
            if (const Node s = n.next_sibling()) return s.index_;
        }
        return static_cast<std::uint32_t>(data_->nodes.size());
    }();
    for (std::uint32_t i = index_ + 1; i < end; ++i) {
        if (data_->nodes[i].kind == NodeKind::Text) out.append(data_->view(data_->nodes[i].text));
    }
    return out;
}

std::size_t Node::attribute_count() const {
    return is_element() ? record(data_, index_).attr_count : 0;
}

AttributeRef Node::attribute_at(std::size_t i) const {
    const AttributeRecord& a = data_->attributes[record(data_, index_).attr_begin + i];
    const std::string_view name = data_->view(a.name);
    return AttributeRef{name, xml::local_name(name), data_->namespaces[a.ns], data_->view(a.value)};
}

std::optional<std::string_view> Node::attribute(std::string_view local) const {
    const std::size_t n = attribute_count();
    for (std::size_t i = 0; i < n; ++i) {
        const AttributeRef a = attribute_at(i);
        if (a.local_name == local) return a.value;
    }
    return std::nullopt;
}

Node Node::parent() const {
    if (!data_) return {};
    const std::uint32_t p = record(data_, index_).parent;
    return p == kNone ? Node() : Node(data_, p);
}

Node Node::first_child() const {
    if (!data_) return {};
    const std::uint32_t c = record(data_, index_).first_child;
    return c == kNone ? Node() : Node(data_, c);
}

Node Node::next_sibling() const {
    if (!data_) return {};
    const std::uint32_t s = record(data_, index_).next_sibling;
    return s == kNone ? Node() : Node(data_, s);
}

Node Node::first_child(std::string_view local) const {
    for (Node c : children()) {
        if (c.is_element() && c.local_name() == local) return c;
    }
    return {};
}

// Document -------------------------------------------------------------------------------------

Document::Document(std::unique_ptr<detail::DocumentData> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::parse(std::string_view text, const DocumentOptions& options) {
    Builder builder(text, options);
    TW_TRY(data, builder.run());
    return Document(std::move(data));
}

Node Document::root() const {
    return data_->nodes.empty() ? Node() : Node(data_.get(), 0);
}

std::size_t Document::node_count() const {
    return data_->nodes.size();
}

} // namespace tarnwhistle::core::xml

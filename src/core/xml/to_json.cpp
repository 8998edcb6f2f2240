#include "core/xml/to_json.hpp"

#include <cmath>
#include <string>
#include <unordered_map>

#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::xml {
namespace {

constexpr std::size_t kMaxDepth = 256;
// Elements with more distinct child names than this find them through a hash map instead of
// scanning the object, so wide elements stay linear.
constexpr std::size_t kLinearKeys = 16;

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Adds one child's value under its key: the first stays plain, the second turns it into an array.
class ChildInserter {
public:
    explicit ChildInserter(json::Object& object) : object_(object) {}

    void add(std::string_view key, json::Value value) {
        json::Value* existing = find(key);
        if (!existing) {
            if (index_.empty() && keys_.size() < kLinearKeys) {
                keys_.emplace_back(key, object_.size());
            } else {
                if (index_.empty())
                    for (const auto& [k, i] : keys_)
                        index_.emplace(k, i);
                index_.emplace(key, object_.size());
            }
            object_.push_back(std::string(key), std::move(value));
            return;
        }
        if (json::Array* array = existing->as_array()) {
            array->push_back(std::move(value));
            return;
        }
        json::Array pair;
        pair.reserve(2);
        pair.push_back(std::move(*existing));
        pair.push_back(std::move(value));
        *existing = json::Value(std::move(pair));
    }

private:
    json::Value* find(std::string_view key) {
        if (!index_.empty()) {
            auto it = index_.find(key);
            return it == index_.end() ? nullptr : &object_[it->second].value;
        }
        for (const auto& [k, i] : keys_)
            if (k == key) return &object_[i].value;
        return nullptr;
    }

    json::Object& object_;
    // Keys are local names viewed in the document, which outlives the conversion.
    std::vector<std::pair<std::string_view, std::size_t>> keys_;
    std::unordered_map<std::string_view, std::size_t> index_;
};

} // namespace

json::Value scalar_value(std::string_view text) {
    if (text.empty()) return json::Value(std::string());
    const bool negative = text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (all_digits(digits) && !(digits.size() > 1 && digits.front() == '0')) {
        if (negative) {
            if (auto v = parse_integer<long long>(text, {.plus_sign = false}))
                return json::Value(*v);
        } else {
            if (auto v = parse_integer<unsigned long long>(text, {.plus_sign = false}))
                return json::Value(*v);
        }
        return json::Value(std::string(text));
    }
    if (text.find_first_of(".eE") != std::string_view::npos) {
        if (auto v = parse_double(text, {.plus_sign = false}); v && std::isfinite(*v))
            return json::Value(*v);
    }
    return json::Value(std::string(text));
}

json::Value element_to_json(Node element, std::size_t depth) {
    if (depth > kMaxDepth) return json::Value("<nested too deep>");
    json::Object object;
    for (std::size_t i = 0; i < element.attribute_count(); ++i) {
        const AttributeRef a = element.attribute_at(i);
        std::string key;
        key.reserve(a.local_name.size() + 1);
        key += '@';
        key += a.local_name;
        object.set(std::move(key), scalar_value(a.value));
    }
    std::string text;
    ChildInserter children(object);
    for (const Node child : element.children()) {
        if (child.is_element()) {
            children.add(child.local_name(), element_to_json(child, depth + 1));
        } else if (child.is_text()) {
            text += text::trim_white_space(child.text());
        }
    }
    if (object.empty()) return text.empty() ? json::Value() : scalar_value(text);
    if (!text.empty()) object.set("#text", scalar_value(text));
    return json::Value(std::move(object));
}

std::optional<json::Object> xml_to_json(std::string_view text) {
    auto document = Document::parse(text);
    if (!document) return std::nullopt;
    const Node root = document->root();
    json::Object out;
    out.push_back(std::string(root.local_name()), element_to_json(root, 0));
    return out;
}

} // namespace tarnwhistle::core::xml

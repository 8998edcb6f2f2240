#include "core/json/parse.hpp"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace tarnwhistle::core::json {
namespace {

// Objects up to this many members look for a duplicate key by scanning; larger ones keep a hash
// index, so a text with a huge object is not checked in quadratic time.
constexpr std::size_t kScanLimit = 16;

using KeyIndex = std::unordered_multimap<std::size_t, std::size_t>; // key hash → member position

struct Frame {
    Value* container = nullptr;
    std::unique_ptr<KeyIndex> index; // objects past kScanLimit members only
};

std::size_t hash_key(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

bool has_key(const Object& object, Frame& frame, std::string_view key) {
    if (!frame.index && object.size() < kScanLimit) return object.contains(key);
    if (!frame.index) {
        frame.index = std::make_unique<KeyIndex>();
        for (std::size_t i = 0; i < object.size(); ++i)
            frame.index->emplace(hash_key(object[i].key), i);
    }
    const auto [first, last] = frame.index->equal_range(hash_key(key));
    for (auto it = first; it != last; ++it)
        if (object[it->second].key == key) return true;
    return false;
}

} // namespace

ParseResult<Value> parse(std::string_view text) {
    Reader reader(text);
    Value root;
    std::vector<Frame> stack;
    std::string key;

    // Puts a finished or newly opened value where it belongs and answers where it now lives.
    const auto place = [&](Value v) -> Value& {
        if (stack.empty()) {
            root = std::move(v);
            return root;
        }
        Value& parent = *stack.back().container;
        if (Array* a = parent.as_array()) {
            a->push_back(std::move(v));
            return a->back();
        }
        Object* o = parent.as_object();
        Value& slot = o->push_back(std::move(key), std::move(v));
        if (stack.back().index)
            stack.back().index->emplace(hash_key((*o)[o->size() - 1].key), o->size() - 1);
        return slot;
    };

    for (;;) {
        auto t = reader.next();
        if (!t) return tl::unexpected<ParseError>(std::move(t).error());
        switch (t->kind) {
        case TokenKind::Key:
            if (has_key(*stack.back().container->as_object(), stack.back(), t->text))
                return tl::unexpected<ParseError>(
                    reader.error_at(t->position, fmt::format("duplicate key `{}`", t->text)));
            key.assign(t->text);
            break;
        case TokenKind::BeginObject:
            stack.push_back(Frame{&place(Value(Object{})), nullptr});
            break;
        case TokenKind::BeginArray:
            stack.push_back(Frame{&place(Value(Array{})), nullptr});
            break;
        case TokenKind::EndObject:
        case TokenKind::EndArray:
            stack.pop_back();
            break;
        case TokenKind::Null:
            place(Value());
            break;
        case TokenKind::Bool:
            place(Value(t->boolean));
            break;
        case TokenKind::Int:
            place(Value(t->i));
            break;
        case TokenKind::UInt:
            place(Value(t->u));
            break;
        case TokenKind::Float:
            place(Value(t->f));
            break;
        case TokenKind::String:
            place(Value(t->text));
            break;
        case TokenKind::End:
            return root;
        }
    }
}

} // namespace tarnwhistle::core::json

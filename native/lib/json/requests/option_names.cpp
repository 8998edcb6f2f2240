#include "lib/json/requests/option_names.hpp"

#include <fmt/format.h>

namespace tarnwhistle::native::json {

namespace cj = core::json;

void collect_option_names(const cj::Value& node, const cj::Value& definitions, OptionNames& names,
                          unsigned depth) {
    if (depth > 8) return;
    const cj::Object* o = node.as_object();
    if (o == nullptr) return;
    if (const cj::Value* properties = o->find("properties"))
        if (const cj::Object* p = properties->as_object())
            for (const cj::Member& m : *p)
                names.insert(m.key);
    if (const cj::Value* ref = o->find("$ref"))
        if (const std::string* text = ref->as_string()) {
            const std::size_t slash = text->find_last_of('/');
            const std::string key = slash == std::string::npos ? *text : text->substr(slash + 1);
            if (const cj::Object* defs = definitions.as_object())
                if (const cj::Value* target = defs->find(key))
                    collect_option_names(*target, definitions, names, depth + 1);
        }
    for (std::string_view combinator : {"allOf", "anyOf", "oneOf"})
        if (const cj::Value* list = o->find(combinator))
            if (const cj::Array* items = list->as_array())
                for (const cj::Value& item : *items)
                    collect_option_names(item, definitions, names, depth + 1);
}

OptionNames option_names(const cj::Value& schema) {
    OptionNames names;
    const cj::Value* defs = nullptr;
    if (const cj::Object* root = schema.as_object()) {
        defs = root->find("$defs");
        if (defs == nullptr) defs = root->find("definitions");
    }
    static const cj::Value kNull;
    collect_option_names(schema, defs ? *defs : kNull, names);
    return names;
}

core::Result<void> check_option_names(std::string_view kind, const cj::Object& options,
                                      const OptionNames& names) {
    std::string unknown;
    for (const cj::Member& m : options) {
        if (names.contains(m.key)) continue;
        if (!unknown.empty()) unknown += ", ";
        unknown += fmt::format("`{}`", m.key);
    }
    if (unknown.empty()) return {};
    std::string accepted;
    for (const std::string& name : names) {
        if (!accepted.empty()) accepted += ", ";
        accepted += name;
    }
    return core::fail(core::error::usage_error(
        fmt::format("`{}` has no option {}; it takes: {}", kind, unknown, accepted)));
}

} // namespace tarnwhistle::native::json

#include "core/experiment/instrument_components.hpp"

namespace tarnwhistle::core::experiment {

const JsonValue* present_member(const ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    if (it == extra.end() || it->second.is_null()) return nullptr;
    return &it->second;
}

std::vector<const json::Array*> component_terms(const ExtraMap& extra, std::string_view kind) {
    std::vector<const json::Array*> out;
    const JsonValue* configs = present_member(extra, "instrument_configurations");
    const json::Array* list = configs != nullptr ? configs->as_array() : nullptr;
    if (list == nullptr) return out;
    for (const JsonValue& config : *list) {
        const json::Object* c = config.as_object();
        const JsonValue* comps = c != nullptr ? c->find("components") : nullptr;
        const json::Array* components = comps != nullptr ? comps->as_array() : nullptr;
        if (components == nullptr) continue;
        for (const JsonValue& component : *components) {
            const json::Object* o = component.as_object();
            if (o == nullptr) continue;
            const JsonValue* k = o->find("kind");
            const JsonValue* terms = o->find("terms");
            if (k == nullptr || k->as_string() == nullptr || *k->as_string() != kind ||
                terms == nullptr || terms->as_array() == nullptr)
                continue;
            out.push_back(terms->as_array());
        }
    }
    return out;
}

} // namespace tarnwhistle::core::experiment

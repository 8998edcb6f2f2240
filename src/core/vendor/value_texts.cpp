#include "core/vendor/value_texts.hpp"

#include "core/vendor/value_text.hpp"

namespace tarnwhistle::core::vendor {

std::vector<std::string> value_texts(const json::Object& map, std::string_view key) {
    const json::Value* value = map.find(key);
    if (!value) return {};
    if (const json::Array* array = value->as_array()) return collect_texts(*array);
    if (auto text = value_text(*value)) return {std::move(*text)};
    return {};
}

} // namespace tarnwhistle::core::vendor

#include "core/vendor/value_text.hpp"

#include "core/json/writer.hpp"

namespace tarnwhistle::core::vendor {

std::optional<std::string> value_text(const json::Value& value) {
    switch (value.kind()) {
    case json::ValueKind::Null:
    case json::ValueKind::Object:
        return std::nullopt;
    case json::ValueKind::Bool:
        return std::string(*value.as_bool() ? "true" : "false");
    case json::ValueKind::Int:
    case json::ValueKind::UInt:
    case json::ValueKind::Float:
        return json::to_text(value);
    case json::ValueKind::String:
        return *value.as_string();
    case json::ValueKind::Array: {
        const std::vector<std::string> texts = collect_texts(*value.as_array());
        if (texts.empty()) return std::nullopt;
        std::string joined = texts.front();
        for (std::size_t i = 1; i < texts.size(); ++i)
            joined += "+" + texts[i];
        return joined;
    }
    }
    return std::nullopt;
}

std::vector<std::string> collect_texts(std::span<const json::Value> values) {
    std::vector<std::string> texts;
    for (const json::Value& v : values)
        if (auto t = value_text(v)) texts.push_back(std::move(*t));
    return texts;
}

} // namespace tarnwhistle::core::vendor

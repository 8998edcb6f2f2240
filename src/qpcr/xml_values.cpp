#include "qpcr/xml_values.hpp"

#include <cmath>
#include <utility>

#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/find.hpp"

namespace tarnwhistle::qpcr::eds {

std::optional<std::string> element_text(core::xml::Node element) {
    std::string joined;
    for (auto child : element.children()) {
        if (child.is_text()) joined += child.text();
    }
    const auto trimmed = core::text::trim_white_space(joined);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> child_text(core::xml::Node element, std::string_view name) {
    const auto child = core::xml::find_element(element, name);
    if (!child) return std::nullopt;
    return element_text(*child);
}

std::optional<double> child_number(core::xml::Node element, std::string_view name) {
    const auto text = child_text(element, name);
    if (!text) return std::nullopt;
    const auto value = core::parse_double(*text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string task_from_name(std::string_view text) {
    std::string lowered(core::text::trim_white_space(text));
    for (auto& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::pair<std::string_view, std::string_view> kTasks[] = {
        {"std", "standard"},
        {"standard", "standard"},
        {"ntc", "ntc"},
        {"no template control", "ntc"},
        {"nac", "nac"},
        {"ntp", "ntp"},
        {"nrt", "nrt"},
        {"-rt", "nrt"},
        {"minus rt", "nrt"},
        {"pos", "positive"},
        {"ipc", "positive"},
        {"positive", "positive"},
        {"positive control", "positive"},
        {"neg", "negative"},
        {"negative", "negative"},
        {"negative control", "negative"},
        {"opt", "optical calibrator"},
        {"blocked_ipc", "blocked ipc"},
        {"blocked ipc", "blocked ipc"},
        {"unkn", "unknown"},
        {"unknown", "unknown"},
        {"target", "unknown"},
        {"none", "none"},
        {"", "none"},
    };
    for (const auto& [word, task] : kTasks) {
        if (lowered == word) return std::string(task);
    }
    for (auto& c : lowered) {
        if (c == '_') c = ' ';
    }
    return lowered;
}

} // namespace tarnwhistle::qpcr::eds

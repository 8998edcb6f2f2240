#include "qpcr/rdml_helpers.hpp"

#include <unordered_map>

#include "core/number_parse.hpp"
#include "core/saturating.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/find.hpp"
#include "core/xml/text.hpp"
#include "qpcr/xml_values.hpp"

namespace tarnwhistle::qpcr::rdml {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool ends_with_ascii_ci(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           iequals_ascii(text.substr(text.size() - tail.size()), tail);
}

std::string_view skip_space(std::string_view s) {
    for (;;) {
        if (s.starts_with(kBom)) {
            s.remove_prefix(kBom.size());
        } else if (!s.empty() && core::xml::is_space(s.front())) {
            s.remove_prefix(1);
        } else {
            return s;
        }
    }
}

std::optional<std::uint32_t> clamp_u32(std::optional<double> value) {
    if (!value) return std::nullopt;
    return core::saturating_cast<std::uint32_t>(*value);
}

bool is_hex_group(std::string_view s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_guid(std::string_view id) {
    static constexpr std::size_t kLengths[] = {8, 4, 4, 4, 12};
    std::size_t group = 0;
    while (true) {
        const auto dash = id.find('-');
        const auto part = id.substr(0, dash);
        if (group >= 5 || !is_hex_group(part, kLengths[group])) return false;
        ++group;
        if (dash == std::string_view::npos) break;
        id.remove_prefix(dash + 1);
    }
    return group == 5;
}

std::optional<std::uint32_t> positive_u32(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    if (digits.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n == 0 || n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

} // namespace

bool is_rdml_xml(std::string_view head) {
    std::string_view s = skip_space(head);
    for (;;) {
        if (s.starts_with("<?")) {
            const auto end = s.find("?>", 2);
            if (end == std::string_view::npos) return false;
            s = skip_space(s.substr(end + 2));
        } else if (s.starts_with("<!--")) {
            const auto end = s.find("-->", 4);
            if (end == std::string_view::npos) return false;
            s = skip_space(s.substr(end + 3));
        } else {
            break;
        }
    }
    if (!s.starts_with("<") || s.starts_with("<!")) return false;
    s.remove_prefix(1);
    std::size_t n = 0;
    while (n < s.size() && !core::xml::is_space(s[n]) && s[n] != '/' && s[n] != '>')
        ++n;
    const auto name = s.substr(0, n);
    return name == "rdml" || (name.size() > 5 && name.ends_with(":rdml"));
}

std::vector<std::string> member_candidates(const std::vector<std::string>& names) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (const auto& name : names) {
        if (iequals_ascii(name, "rdml_data.xml")) {
            first.push_back(name);
        } else if (name.find('/') == std::string::npos && ends_with_ascii_ci(name, ".xml")) {
            second.push_back(name);
        }
    }
    first.insert(first.end(), std::make_move_iterator(second.begin()),
                 std::make_move_iterator(second.end()));
    return first;
}

core::Error no_rdml_document_error() {
    return core::error::corrupt_error(
        "rdml",
        "the zip holds no RDML document (no rdml_data.xml, no .xml member with an <rdml> root)");
}

std::optional<std::string> id_attribute(core::xml::Node element) {
    for (std::size_t i = 0; i < element.attribute_count(); ++i) {
        const auto attribute = element.attribute_at(i);
        if (attribute.local_name != "id") continue;
        const auto trimmed = core::text::trim_white_space(attribute.value);
        if (trimmed.empty()) return std::nullopt;
        return std::string(trimmed);
    }
    return std::nullopt;
}

std::string measure_name(std::string_view text) {
    const auto trimmed = core::text::trim_white_space(text);
    if (trimmed == "meltcurve") return "melt";
    return std::string(trimmed);
}

std::vector<Step> cycling_steps(core::xml::Node conditions) {
    using eds::child_number;
    std::vector<Step> steps;
    for (const auto element : core::xml::children_named(conditions, "step")) {
        Step step;
        const auto measure = [&](core::xml::Node body) -> std::optional<std::string> {
            const auto text = eds::child_text(body, "measure");
            if (!text) return std::nullopt;
            return measure_name(*text);
        };
        if (const auto body = core::xml::find_element(element, "temperature")) {
            step.kind = "temperature";
            step.temperature_c = child_number(*body, "temperature");
            step.hold_s = child_number(*body, "duration");
            step.ramp_c_per_s = child_number(*body, "ramp");
            step.measure = measure(*body);
        } else if (const auto body = core::xml::find_element(element, "gradient")) {
            step.kind = "gradient";
            step.high_temperature_c = child_number(*body, "highTemperature");
            step.low_temperature_c = child_number(*body, "lowTemperature");
            step.hold_s = child_number(*body, "duration");
            step.ramp_c_per_s = child_number(*body, "ramp");
            step.measure = measure(*body);
        } else if (const auto body = core::xml::find_element(element, "loop")) {
            step.kind = "loop";
            step.goto_ = clamp_u32(child_number(*body, "goto"));
            step.repeat = clamp_u32(child_number(*body, "repeat"));
        } else if (const auto body = core::xml::find_element(element, "pause")) {
            step.kind = "pause";
            step.temperature_c = child_number(*body, "temperature");
        } else if (core::xml::find_element(element, "lidOpen")) {
            step.kind = "lid open";
        } else {
            step.kind = "unknown";
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

core::JsonValue element_to_json(core::xml::Node element, std::size_t depth) {
    if (depth >= 65) return core::JsonValue("<nested too deep>");
    core::json::Object object;
    for (std::size_t i = 0; i < element.attribute_count(); ++i) {
        const auto attribute = element.attribute_at(i);
        object.set("@" + std::string(attribute.local_name), core::JsonValue(attribute.value));
    }
    // Position of each child name's member: repeated names become arrays in place, and a
    // document with many distinct names must not make this quadratic.
    std::unordered_map<std::string_view, std::size_t> child_keys;
    std::uint64_t adp = 0;
    std::uint64_t mdp = 0;
    for (const auto child : element.children()) {
        if (!child.is_element()) continue;
        const auto name = child.local_name();
        if (name == "adp") {
            ++adp;
            continue;
        }
        if (name == "mdp") {
            ++mdp;
            continue;
        }
        auto value = element_to_json(child, depth + 1);
        const auto found = child_keys.find(name);
        if (found == child_keys.end()) {
            // An attribute key never collides: those start with "@".
            child_keys.emplace(name, object.size());
            object.push_back(std::string(name), std::move(value));
            continue;
        }
        auto& slot = object[found->second].value;
        if (auto* array = slot.as_array()) {
            array->push_back(std::move(value));
        } else {
            core::json::Array items;
            items.push_back(std::move(slot));
            items.push_back(std::move(value));
            slot = core::JsonValue(std::move(items));
        }
    }
    if (adp > 0) object.set("adp_count", core::JsonValue(adp));
    if (mdp > 0) object.set("mdp_count", core::JsonValue(mdp));
    auto text = eds::element_text(element);
    if (object.empty()) {
        if (text) return core::JsonValue(std::move(*text));
        return core::JsonValue(nullptr);
    }
    if (text) object.set("#text", core::JsonValue(std::move(*text)));
    return core::JsonValue(std::move(object));
}

std::vector<std::pair<std::size_t, std::string>> guid_samples(const std::vector<Sample>& samples) {
    std::vector<std::pair<std::size_t, std::string>> listed;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& sample = samples[i];
        if (!sample.id || !is_guid(*sample.id) || !sample.description) continue;
        const auto trimmed = core::text::trim_white_space(*sample.description);
        if (trimmed.empty()) continue;
        listed.emplace_back(i, std::string(trimmed));
    }
    return listed;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> react_position(std::string_view id,
                                                                      std::uint32_t columns) {
    auto text = core::text::trim_white_space(id);
    if (text.empty()) return std::nullopt;
    const bool digits_only =
        text.find_first_not_of("0123456789", text.starts_with('+') ? 1 : 0) == std::string::npos;
    if (digits_only) {
        const auto n = positive_u32(text.starts_with('+') ? text.substr(1) : text);
        if (!n) return std::nullopt;
        const std::uint32_t c = columns == 0 ? 1 : columns;
        return std::pair{(*n - 1) / c, (*n - 1) % c};
    }
    std::size_t letters = 0;
    while (letters < text.size() && letters < 3 && is_ascii_letter(text[letters])) {
        ++letters;
    }
    if (letters == 0 || letters > 2) return std::nullopt;
    std::size_t end = letters;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    const auto m = positive_u32(text.substr(letters, end - letters));
    if (!m) return std::nullopt;
    std::uint32_t row = 0;
    for (std::size_t i = 0; i < letters; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        row = row * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    }
    return std::pair{row - 1, *m - 1};
}

} // namespace tarnwhistle::qpcr::rdml

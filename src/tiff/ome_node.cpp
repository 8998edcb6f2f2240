#include "tiff/ome_node.hpp"

#include <cmath>

#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/find.hpp"
#include "tiff/ome_units.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

std::optional<std::string_view> trimmed_attr(Node node, std::string_view name) {
    const auto raw = node.attribute(name);
    if (!raw) return std::nullopt;
    const std::string_view text = core::text::trim_white_space(*raw);
    if (text.empty()) return std::nullopt;
    return text;
}

// A present unit attribute, trimmed (possibly empty); absent when the attribute is missing.
std::optional<std::string_view> unit_attr(Node node, std::string_view name) {
    const auto raw = node.attribute(name);
    if (!raw) return std::nullopt;
    return core::text::trim_white_space(*raw);
}

std::optional<double> scaled(std::optional<double> value, std::optional<double> factor) {
    if (!value || !factor) return std::nullopt;
    const double result = *value * *factor;
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

} // namespace

std::optional<std::string> attr_text(Node node, std::string_view name) {
    const auto text = trimmed_attr(node, name);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::string> element_text(Node node) {
    const std::string all = node.descendant_text();
    const std::string_view text = core::text::trim_white_space(all);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::uint32_t> attr_u32(Node node, std::string_view name) {
    const auto text = trimmed_attr(node, name);
    if (!text) return std::nullopt;
    return core::parse_integer<std::uint32_t>(*text);
}

std::optional<double> attr_f64(Node node, std::string_view name) {
    const auto text = trimmed_attr(node, name);
    if (!text) return std::nullopt;
    const auto value = core::parse_double(*text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::int32_t> attr_color(Node node, std::string_view name) {
    const auto text = trimmed_attr(node, name);
    if (!text) return std::nullopt;
    if (const auto signed_value = core::parse_integer<std::int32_t>(*text)) return signed_value;
    if (const auto pattern = core::parse_integer<std::uint32_t>(*text))
        return static_cast<std::int32_t>(*pattern);
    return std::nullopt;
}

std::optional<bool> attr_bool(Node node, std::string_view name) {
    const auto raw = node.attribute(name);
    if (!raw) return std::nullopt;
    return core::text::trim_white_space(*raw) == "true";
}

std::optional<double> attr_length_um(Node node, std::string_view value_name,
                                     std::string_view unit_name) {
    return scaled(attr_f64(node, value_name), length_unit_scale(unit_attr(node, unit_name)));
}

std::optional<double> attr_time_s(Node node, std::string_view value_name,
                                  std::string_view unit_name) {
    return scaled(attr_f64(node, value_name), time_unit_scale(unit_attr(node, unit_name)));
}

std::optional<double> attr_wavelength_nm(Node node, std::string_view value_name,
                                         std::string_view unit_name) {
    const auto unit = unit_attr(node, unit_name);
    if (!unit || *unit == "nm") return scaled(attr_f64(node, value_name), 1.0);
    const auto factor = length_unit_scale(unit);
    if (!factor) return std::nullopt;
    return scaled(attr_f64(node, value_name), *factor * 1000.0);
}

std::vector<std::string> child_ids(Node node, std::string_view child_name) {
    std::vector<std::string> ids;
    for (const Node child : core::xml::children_named(node, child_name))
        if (auto id = attr_text(child, "ID")) ids.push_back(std::move(*id));
    return ids;
}

} // namespace tarnwhistle::tiff::ome

#pragma once
// Readers of one OME-XML element: trimmed attribute texts, element texts, numbers and quantities
// converted to their target unit. An attribute whose trimmed value is empty counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/document.hpp"

namespace tarnwhistle::tiff::ome {

using core::xml::Node;

std::optional<std::string> attr_text(Node node, std::string_view name);
// The trimmed text of every text node below the element; empty counts as absent.
std::optional<std::string> element_text(Node node);

// An optional "+" and decimal digits that fit 32 bits.
std::optional<std::uint32_t> attr_u32(Node node, std::string_view name);
// A finite decimal floating-point number.
std::optional<double> attr_f64(Node node, std::string_view name);
// A signed or unsigned 32-bit decimal kept as its 32-bit pattern (-1 and 4294967295 agree).
std::optional<std::int32_t> attr_color(Node node, std::string_view name);
// Three-valued: absent when missing, true only for the trimmed text "true".
std::optional<bool> attr_bool(Node node, std::string_view name);

// Quantities: the value attribute converted by the unit attribute (missing unit: the default
// unit; an unknown or empty unit drops the quantity). Results that are not finite are absent.
std::optional<double> attr_length_um(Node node, std::string_view value_name,
                                     std::string_view unit_name);
std::optional<double> attr_time_s(Node node, std::string_view value_name,
                                  std::string_view unit_name);
std::optional<double> attr_wavelength_nm(Node node, std::string_view value_name,
                                         std::string_view unit_name);

// The non-empty "ID" attributes of the child elements named `child_name`.
std::vector<std::string> child_ids(Node node, std::string_view child_name);

} // namespace tarnwhistle::tiff::ome

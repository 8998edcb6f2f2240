#pragma once
// XML metadata as a JSON vendor tree: attributes as "@name" keys, child elements by local name
// (repeated names become arrays in document order), text as the value itself or as "#text".

#include <optional>
#include <string_view>

#include "core/json/value.hpp"
#include "core/xml/document.hpp"

namespace tarnwhistle::core::xml {

// {root local name: element_to_json(root, 0)}, or nothing when the parser refuses the text
// (malformed, or with a document type declaration). Never fails otherwise.
std::optional<json::Object> xml_to_json(std::string_view text);

// The value of one element; past depth 256 the string "<nested too deep>".
json::Value element_to_json(Node element, std::size_t depth);

// An attribute value or text content: a plain integer (no "+", no leading zero), a finite float
// written with ".", "e" or "E", or else the text unchanged.
json::Value scalar_value(std::string_view text);

} // namespace tarnwhistle::core::xml

#pragma once
// Value reading shared by the XML-based qPCR readers: element texts, numbers of child elements
// and the normalised task names of wells.

#include <optional>
#include <string>
#include <string_view>

#include "core/xml/document.hpp"

namespace tarnwhistle::qpcr::eds {

// The element's own text children joined in order (text inside child elements excluded), trimmed
// of Unicode white space; none when that is empty.
std::optional<std::string> element_text(core::xml::Node element);

// The first child element of that local name read as a finite decimal number; none when the
// child is missing, its text empty or not a number, or the value infinite or NaN.
std::optional<double> child_number(core::xml::Node element, std::string_view name);

// The text of the first child element of that local name; none when missing or empty.
std::optional<std::string> child_text(core::xml::Node element, std::string_view name);

// A task word from a file's spelling: "std" → "standard", "ntc" → "ntc", "unkn" → "unknown" …;
// unknown words are lower-cased with "_" made a blank.
std::string task_from_name(std::string_view text);

} // namespace tarnwhistle::qpcr::eds

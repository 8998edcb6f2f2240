#pragma once
// Helpers of the RDML reader and of the open dispatch that finds an RDML document in a zip:
// the root test, member candidates, ids, thermal steps, react positions and the vendor tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/extra_map.hpp"
#include "core/xml/document.hpp"
#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::rdml {

// Whether the text's root element, after byte-order marks, white space, processing instructions,
// declarations and comments, is `rdml` with or without a prefix. A document type declaration, or
// a comment or instruction left open within the text, gives false. Never fails.
bool is_rdml_xml(std::string_view head);

// The member names to try as the RDML document: every member named rdml_data.xml (ASCII case
// aside), then every other top-level member ending in ".xml", each group in archive order.
std::vector<std::string> member_candidates(const std::vector<std::string>& names);
inline std::vector<std::string> rdml_member_candidates(const std::vector<std::string>& names) {
    return member_candidates(names);
}

// The corrupt-file error of a zip without an RDML member.
core::Error no_rdml_document_error();

// The first attribute whose local name is `id`, trimmed; none when missing or blank.
std::optional<std::string> id_attribute(core::xml::Node element);

// A measure text trimmed, "meltcurve" read as "melt".
std::string measure_name(std::string_view text);

// One step per `step` child of a thermalCyclingConditions element, in document order.
std::vector<Step> cycling_steps(core::xml::Node conditions);

// An element as JSON: "@attribute" keys, one key per child name (an array when repeated), adp and
// mdp children only counted ("adp_count", "mdp_count"), and "#text"; a bare element is its text
// or null; below 64 levels the string "<nested too deep>".
core::JsonValue element_to_json(core::xml::Node element, std::size_t depth);

// (position, trimmed description) of every sample whose id is a GUID and whose description is not
// blank, in sample order.
std::vector<std::pair<std::size_t, std::string>> guid_samples(const std::vector<Sample>& samples);

// The zero-based (row, column) a react id names: a 1-based number counted row by row over
// `columns` (1 when 0), or one or two letters and a 1-based column number. None otherwise.
std::optional<std::pair<std::uint32_t, std::uint32_t>> react_position(std::string_view id,
                                                                      std::uint32_t columns);

} // namespace tarnwhistle::qpcr::rdml

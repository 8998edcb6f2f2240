#pragma once
// The Gating-ML 2.0 reader: transformations, spectrum matrices and the five gate elements of a
// document, resolved by id into one gating document.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "core/xml/document.hpp"
#include "fcs/gating_model.hpp"

namespace tarnwhistle::fcs::gating {

// Tree limits for a gating document of `size` bytes: the tree may use a few times the text,
// never an unbounded count of nodes.
core::xml::DocumentOptions gating_xml_options(std::size_t size);

// The parser's own description of a failure, for "XML: {error}" details.
std::string xml_error_text(const core::Error& error);

namespace gatingml {

// The attribute's trimmed value as a decimal number (inf, infinity and nan allowed), or none.
std::optional<double> numeric_attribute(core::xml::Node element, std::string_view name);

core::Error line_error(core::xml::Node element, std::string_view message);

// One transform element (flin, flog, fasinh, logicle, hyperlog, fratio); errors carry `format`.
[[nodiscard]] core::Result<GatingTransform> parse_transform(core::xml::Node element,
                                                            std::string_view format);

[[nodiscard]] core::Result<std::pair<std::string, CompensationMatrix>>
parse_spectrum_matrix(core::xml::Node element);

[[nodiscard]] core::Result<GateDimension> parse_dimension(core::xml::Node element);

[[nodiscard]] core::Result<GatingDocument> parse_document(std::string_view text);

} // namespace gatingml
} // namespace tarnwhistle::fcs::gating

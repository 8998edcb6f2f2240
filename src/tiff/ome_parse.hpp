#pragma once
// The OME-XML parser: text of an OME-XML document → its records. Tolerant: it answers no
// document only when the text is not well-formed XML (within the XML engine's limits) or the root
// element is not "OME"; everything else degrades field by field to defaults or absent values.

#include <optional>
#include <string_view>

#include "tiff/ome_document.hpp"

namespace tarnwhistle::tiff::ome {

// The namespace of OME modulo annotations, compared byte for byte.
inline constexpr std::string_view modulo_namespace = "openmicroscopy.org/omero/dimension/modulo";

// Texts of annotations other than map annotations are cut to this many bytes plus an ellipsis.
inline constexpr std::size_t annotation_text_cap = 4096;

// The whole document as UTF-8 (a leading byte-order mark and a document type declaration are
// accepted; internal entities expand within the XML engine's bound, external ones never load).
// Pure: safe on any thread.
std::optional<OmeDocument> parse_ome_xml(std::string_view text);

} // namespace tarnwhistle::tiff::ome

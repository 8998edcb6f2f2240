#pragma once
// The RDML reader: one RDML XML document (Real-time PCR Data Markup Language) to a QpcrDocument.

#include <string_view>

#include "core/result.hpp"
#include "core/xml/document.hpp"
#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::rdml {

// Reads the complete text of one RDML document. Fails only when the text does not parse as XML
// (document type declarations refused, the tree bounded by the text's size) or the root is not
// `rdml`; everything else is read leniently, with notes for what had to be interpreted.
[[nodiscard]] core::Result<QpcrDocument> read_rdml(std::string_view text);

} // namespace tarnwhistle::qpcr::rdml

namespace tarnwhistle::qpcr::rdml::detail {

// Appends the runs of every experiment of the root to the document, with their notes; counts the
// placed reactions that hold digital-PCR partitions.
void read_experiments(core::xml::Node root, QpcrDocument& document, std::uint64_t& partitions);

} // namespace tarnwhistle::qpcr::rdml::detail

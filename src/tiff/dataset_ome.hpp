#pragma once
// The OME-TIFF road of the flavour builder: OME-XML in the first page's ImageDescription.

#include "core/result.hpp"
#include "tiff/dataset.hpp"
#include "tiff/ome_document.hpp"

namespace tarnwhistle::tiff::dataset {

// True when the first IFD carries an OME document and the record now holds its images.
[[nodiscard]] core::Result<bool> build_ome_tiff(TiffRecord& record, const FirstIfd& first);

// Applies a parsed OME document to the record: the schema, a rename of the file that holds the
// document (`from_file`, at `file_index`), every image through the OME image model, the notes and
// the provenance that follow.
[[nodiscard]] core::Result<void> check_renamed(TiffRecord& record, const ome::OmeDocument& doc,
                                               bool from_file, std::uint64_t file_index);

} // namespace tarnwhistle::tiff::dataset

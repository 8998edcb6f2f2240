#pragma once
// Facts a TIFF data set takes from a whole OME document before its images are built: the format
// version, the single file the TiffData entries name (to recognise a renamed OME-TIFF), and the
// texts of the notes about skipped images and structured annotations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tiff/ome_document.hpp"

namespace tarnwhistle::tiff::ome {

// The text after the last "/" of the namespace (all of it without "/", empty when it ends with
// one); none without a namespace.
std::optional<std::string> format_version(const OmeDocument& doc);

struct OmeFileReference {
    std::string uuid{};
    std::string file_name{};
};

// The (UUID, FileName) that every TiffData of every image carries, when there is exactly one
// distinct pair and both its sides are present; none otherwise (also when the root has a UUID,
// which makes the document's own identity the reference).
std::optional<OmeFileReference> single_file_reference(const OmeDocument& doc);

// "the OME-XML names this file '{recorded}'; it was renamed to '{actual}' (planes are read from
// this file)".
std::string renamed_note(std::string_view recorded_name, std::string_view actual_name);
// "{count} OME image(s) without pixel data in this file set were skipped".
std::string skipped_images_note(std::uint64_t count);
// The note on the document's structured annotations.
std::string annotations_note(std::uint64_t count);

} // namespace tarnwhistle::tiff::ome

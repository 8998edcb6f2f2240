#pragma once
// Values of an OME image that go to its info record's extra map: linked annotations, modulo
// axes, the files that hold its planes.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "tiff/ome_document.hpp"
#include "tiff/ome_tiff_data.hpp"

namespace tarnwhistle::tiff::ome {

// One {"id", "kind", "namespace", "value"} object per annotation the image references, in
// document order, leaving out this system's normalized annotation.
core::json::Array annotation_entries(std::span<const OmeAnnotation> annotations,
                                     std::span<const std::string> refs);

// The same over ascending positions of the annotations the image references.
core::json::Array annotation_entries_at(std::span<const OmeAnnotation> annotations,
                                        std::span<const std::size_t> positions);
core::json::Array modulo_entries_at(std::span<const OmeAnnotation> annotations,
                                    std::span<const std::size_t> positions,
                                    const OmePixels& pixels);

// The modulo object of one axis, or none when its size cannot be worked out or does not divide
// the length of the axis it folds into.
std::optional<core::json::Value> modulo_entry(const OmeModulo& modulo, const OmePixels& pixels);

// The modulo objects of every annotation the image references, in document order.
core::json::Array modulo_entries(std::span<const OmeAnnotation> annotations,
                                 std::span<const std::string> refs, const OmePixels& pixels);

// The names of the distinct files that hold mapped planes, by ascending file index.
std::vector<std::string> image_file_names(std::span<const std::optional<OmePlaneRef>> pages,
                                          std::span<const OmeMember> members);

// Whether the names are worth showing: several files, or one that is not the main file.
bool names_other_file(std::span<const std::string> names, std::span<const OmeMember> members);

} // namespace tarnwhistle::tiff::ome

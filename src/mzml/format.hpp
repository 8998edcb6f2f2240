#pragma once
// The mzml and imzml format objects: descriptors, recognition and opening.

#include <span>
#include <string_view>
#include <vector>

#include "core/format.hpp"

namespace tarnwhistle::mzml {

core::FormatDescriptor mzml_descriptor();
core::FormatDescriptor imzml_descriptor();

// Whether the first element of the head (after byte-order marks, white space, processing
// instructions and comments) has one of these local names.
bool root_element_is(std::span<const std::uint8_t> head,
                     const std::vector<std::string_view>& names);

std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head, std::string_view name);

[[nodiscard]] core::Result<core::DatasetPtr> open(const core::OpenRequest& request);

core::FormatPtr mzml_format();

// imzML: claimed by its extension, "definite" when the head's root is an mzML element.
std::optional<core::FormatMatch> detect_imzml(std::span<const std::uint8_t> head,
                                              std::string_view name);
// Finds the .ibd companion beside the document (three spellings of its extension) and indexes
// the document; nothing is read from the companion until arrays are decoded.
[[nodiscard]] core::Result<core::DatasetPtr> open_imzml(const core::OpenRequest& request);
core::FormatPtr imzml_format();

} // namespace tarnwhistle::mzml

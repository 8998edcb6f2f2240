#pragma once
// Helpers that format summarisers share to record the variant features a file summary shows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/info.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::core::assurance {

// The format version (codes metadata, pixels) and one sample layout per image (code pixels):
// the pixel type, with "x{samples}" when an image has more than one sample per pixel (uint8x3).
void note_image_variants(VariantFeatures& features, const FileInfo& info);

// From the first image instrument, else the first spectra-run instrument: a writer row for its
// software and, with a version, a writer-version row "{software} {major.minor}".
void note_writer_software(VariantFeatures& features, const FileInfo& info);

// The first instrument model of the images, else of the spectra runs, as an instrument row.
void note_instrument_model(VariantFeatures& features, const FileInfo& info);

// The display texts of `key` in the extra maps of the images, tables, spectra runs and traces,
// in that order, each text once.
std::vector<std::string> extra_values(const FileInfo& info, std::string_view key);

// The first `most` numeric parts of a version text without leading zeros ("Version 10.04" →
// "10.4", "3.6.2.4" with 2 → "3.6"); none without a digit.
std::optional<std::string> version_parts(std::string_view text, std::size_t most);

} // namespace tarnwhistle::core::assurance

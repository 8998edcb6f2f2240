#pragma once
// The `tiff` format: recognition of TIFF, BigTIFF, .nd series, NDPI sets and companion OME-XML
// files from their head bytes and names, and the open that builds a TIFF data set.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/format.hpp"
#include "core/source/fs.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff::lib {

core::FormatPtr tiff_format();

// What the head and name show; never fails.
std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head, std::string_view name);

// The data set of a request: an NDPI set or a TIFF-family data set.
[[nodiscard]] core::Result<core::DatasetPtr> open(const core::OpenRequest& request);

// The TIFF-family record of a request that is not an NDPI set.
[[nodiscard]] core::Result<std::unique_ptr<TiffRecord>>
open_dataset(const core::OpenRequest& request);

// Whether the name's last component ends with ".companion.ome", letter case aside.
bool is_companion_ome(std::string_view name);

bool is_tiff_signature(std::span<const std::uint8_t> head);

} // namespace tarnwhistle::tiff::lib

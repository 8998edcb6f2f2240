#pragma once
// Pages whose JPEG data cannot be decoded chunk by chunk as stored: the tables stream of an
// old-style JPEG page, and NDPI strips rewritten into tiles of restart intervals.

#include <string_view>

#include "core/result.hpp"
#include "tiff/chunk.hpp"
#include "tiff/container.hpp"
#include "tiff/page_layout.hpp"

namespace tarnwhistle::tiff {

namespace decode {
// None unless Compression is 6.
[[nodiscard]] core::Result<JpegTables> old_jpeg_tables(const TiffReader& reader,
                                                       const PageLayout& page);
} // namespace decode

namespace ndpi {
[[nodiscard]] core::Result<PageLayout>
restart_interval_tiles(const TiffReader& reader, const PageLayout& page,
                       const std::vector<std::uint64_t>& restart_offsets);
core::Error header_error(std::string detail);
core::Error not_sequential_error();
} // namespace ndpi

} // namespace tarnwhistle::tiff

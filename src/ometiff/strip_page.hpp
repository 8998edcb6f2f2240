#pragma once
// One plane as one strip-organised page of a little-endian BigTIFF: preparation (checks, digest,
// strips, compression) and writing (values, strips, IFD, page chain).

#include <cstdint>
#include <string>
#include <vector>

#include "core/output/buffered_file.hpp"
#include "core/plane.hpp"
#include "core/result.hpp"
#include "ometiff/exported_image.hpp"
#include "ometiff/tiff_writer.hpp"

namespace tarnwhistle::ometiff {

struct StripPage {
    std::vector<std::vector<std::uint8_t>> strips{}; // compressed strips, or empty when raw
    core::Bytes raw{};                               // the plane itself without compression
    std::uint64_t strip_bytes = 0;                   // piece length of a raw plane
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rows_per_strip = 0;
    std::uint16_t samples_per_pixel = 1;
    TiffSampleLayout layout{};
    std::string digest{};
};

// Rows per strip for a row length: about 1 MiB of samples per strip, one row when a row is longer.
std::uint32_t rows_per_strip_for(std::uint64_t row_bytes, std::uint32_t height);

// Checks the plane's length, digests it, cuts and compresses its strips (in parallel: each strip
// is an independent stream, so the bytes do not depend on the thread count).
[[nodiscard]] core::Result<StripPage> prepare_strip_page(PlaneCzt request, core::Plane plane,
                                                         std::string_view format_id,
                                                         Compression compression);

// The file being written and the page chain's state.
struct StripWriter {
    core::output::BufferedFile* file = nullptr;
    std::string temp_path{};
    std::string ome_xml{};
    Compression compression = Compression::Deflate;
    std::uint64_t link_slot = 8;
    bool first_page = true;
    std::uint64_t pages = 0;
    std::vector<std::string> digests{};
};

[[nodiscard]] core::Result<void> write_strip_page(std::uint64_t page_index, const StripPage& page,
                                                  StripWriter& writer);

core::Error tiff_write_error(std::string_view path, const core::Error& error);

} // namespace tarnwhistle::ometiff

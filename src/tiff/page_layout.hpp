#pragma once
// One directory read as an image page: geometry, samples, the strip or tile table and the coding
// parameters the decoders need, with the TIFF defaults filled in.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "tiff/ifd.hpp"

namespace tarnwhistle::tiff {

struct EerCoding {
    std::uint32_t run_bits = 0;
    std::uint32_t subpixel_bits_a = 0;
    std::uint32_t subpixel_bits_b = 0;
};

struct PageLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples_per_pixel = 1;
    std::uint16_t bits_per_sample = 1;
    std::uint16_t sample_format = 1;
    std::uint16_t planar_configuration = 1;
    std::uint16_t compression = 1;
    std::uint16_t photometric = 1;
    std::uint16_t predictor = 1;
    std::uint16_t fill_order = 1;
    bool tiled = false;
    std::uint32_t chunk_width = 0;
    std::uint32_t chunk_height = 0;
    std::vector<std::uint64_t> chunk_offsets;
    std::vector<std::uint64_t> chunk_byte_counts;
    bool big_endian = false;
    std::uint8_t missing_chunk_fill = 0;
    std::optional<std::vector<std::uint8_t>> jpeg_tables;
    std::optional<std::uint64_t> jpeg_proc;
    std::optional<std::uint64_t> jpeg_interchange_format;
    std::optional<std::uint64_t> jpeg_restart_interval;
    std::vector<std::uint64_t> jpeg_q_tables;
    std::vector<std::uint64_t> jpeg_dc_tables;
    std::vector<std::uint64_t> jpeg_ac_tables;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> ycbcr_subsampling;
    std::vector<double> ycbcr_coefficients;
    std::vector<double> reference_black_white;
    std::vector<std::uint64_t> lerc_parameters;
    std::optional<std::vector<std::uint64_t>> restart_offsets;
    std::optional<EerCoding> eer_coding;
    // The JPEG stream head put before every tile of a page rewritten into restart-interval tiles.
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg_header;
};

namespace container {

// The page of a directory; fails only for invalid dimensions, unequal bit depths or an invalid
// tile size.
[[nodiscard]] core::Result<PageLayout> page_layout(const Ifd& ifd, bool big_endian);

} // namespace container
} // namespace tarnwhistle::tiff

#pragma once
// One strip or tile as the chunk decoders receive it, and the decoding of one chunk into the
// samples its geometry calls for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/codec_error.hpp"
#include "core/bytes.hpp"
#include "core/result.hpp"
#include "tiff/page_layout.hpp"

namespace tarnwhistle::tiff {

struct ChunkGeometry {
    std::uint64_t index = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t samples = 0;
    std::uint64_t bytes_per_sample = 0;
};

// The stored bytes of a chunk and their file offset; no bytes for a chunk never written.
struct RawChunk {
    std::uint64_t offset = 0;
    std::optional<core::Bytes> bytes;
};

using JpegTables = std::optional<std::vector<std::uint8_t>>;

namespace decode {

// Exactly width × height × samples × bytes-per-sample bytes of machine-order samples.
[[nodiscard]] core::Result<core::Bytes> decode_chunk(const PageLayout& page,
                                                     const JpegTables& old_jpeg_tables,
                                                     const ChunkGeometry& geometry, RawChunk raw,
                                                     std::uint64_t file_len);

// Zero-pads a tile of the last tile row that holds only the rows inside the image.
void pad_edge_tile(const PageLayout& page, std::uint64_t chunk_index, core::Bytes& decoded,
                   std::uint64_t row_bytes, std::uint64_t expected);
void undo_horizontal_predictor(std::uint8_t* bytes, std::size_t length, std::size_t row_bytes,
                               std::size_t stride, std::size_t element_size);
void undo_float_predictor(std::uint8_t* bytes, std::size_t length, std::size_t row_bytes,
                          std::size_t stride, std::size_t element_size);

core::Error chunk_codec_error(std::uint64_t index, std::uint64_t offset,
                              const codecs::CodecError& error);
core::Error unsupported_with_hint(std::string text, std::string_view hint);

// Places a decoded image of another size into a zero-filled chunk of `expected` bytes, or cuts
// an image of the chunk's width to the chunk.
[[nodiscard]] core::Result<core::Bytes> fit_to_chunk(core::Bytes decoded, std::uint64_t dec_width,
                                                     std::uint64_t dec_height,
                                                     const ChunkGeometry& g,
                                                     std::uint64_t expected);

// The JPEG (Compression 7) branch.
[[nodiscard]] core::Result<core::Bytes>
decode_jpeg_chunk(const PageLayout& page, const ChunkGeometry& g, std::uint64_t offset,
                  std::span<const std::uint8_t> bytes, std::uint64_t expected);
std::vector<std::uint8_t> complete_jpeg_stream(std::span<const std::uint8_t> chunk,
                                               const std::vector<std::uint8_t>& header);
struct ColourTransform {
    bool convert = false;
    bool colour_ambiguous = false;
};
[[nodiscard]] core::Result<void> check_jpeg_photometric(std::uint16_t planar,
                                                        std::uint16_t photometric);
[[nodiscard]] core::Result<ColourTransform>
jpeg_colour_transform(std::uint16_t planar, std::uint16_t photometric, std::size_t components,
                      std::span<const std::uint8_t> component_ids, bool jfif,
                      std::optional<std::uint8_t> adobe_transform);

// The EER branch.
[[nodiscard]] core::Result<core::Bytes> decode_eer_chunk(const PageLayout& page,
                                                         const ChunkGeometry& g,
                                                         std::uint64_t offset,
                                                         std::span<const std::uint8_t> bytes);

} // namespace decode

namespace jpeg2000 {
[[nodiscard]] core::Result<core::Bytes>
decode_j2k_chunk(const PageLayout& page, const ChunkGeometry& g, std::uint64_t offset,
                 std::span<const std::uint8_t> bytes, std::uint64_t expected);
} // namespace jpeg2000

namespace eer {
// One count per pixel, or the message of what is wrong with the stream.
tl::expected<core::Bytes, std::string> decode_eer_strip(std::span<const std::uint8_t> bytes,
                                                        std::uint64_t width, std::uint64_t height,
                                                        const EerCoding& coding);
} // namespace eer

namespace chunk_codecs {
// Old-style JPEG, LERC, WebP and JPEG XL chunks.
[[nodiscard]] core::Result<core::Bytes>
decode_image_chunk(const PageLayout& page, const JpegTables& old_jpeg_tables,
                   const ChunkGeometry& g, std::uint64_t offset,
                   std::span<const std::uint8_t> bytes, std::uint64_t expected);
void ycbcr_to_rgb(std::span<std::uint8_t> samples, const PageLayout& page);
} // namespace chunk_codecs

} // namespace tarnwhistle::tiff

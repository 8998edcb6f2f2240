#pragma once
// JPEG decoding: one entry point that routes 12-bit streams to our own decoder and the rest to
// libjpeg-turbo (lossless frames to our own lossless decoder), the header reader and the join of
// TIFF JPEGTables with an image stream.

#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/general.hpp"

namespace tarnwhistle::codecs {

// A decoded image: pixel-interleaved samples, rows top to bottom, no padding; 16-bit samples in
// native byte order.
struct DecodedJpeg {
    core::Bytes data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples_per_pixel = 0;
    std::uint32_t bits_per_sample = 0;
    // The coded data ended before the image was complete: the samples past that point are not
    // the image's (zeros or the decoder's fill). Such an image is never a clean result.
    bool data_ended_early = false;
};

// Whether three-component data are YCbCr: absent = the stream decides, true = convert to RGB,
// false = return the stored components.
using Ycbcr = std::optional<bool>;

// What the frame and application markers say, without decoding.
struct JpegHeader {
    std::vector<std::uint8_t> component_ids; // of the last frame header, in frame order
    std::vector<std::pair<std::uint8_t, std::uint8_t>> sampling; // (horizontal, vertical)
    std::optional<std::uint8_t> adobe_transform;
    bool jfif = false;
    std::uint8_t frame_type = 0; // low four bits of the frame marker (0 = SOF0, 2 = SOF2 ...)
    std::uint8_t precision = 0;
};

// Decodes a TIFF JPEG chunk: the tables stream (when given) without its EOI, followed by the
// image without its SOI; never reduced.
[[nodiscard]] CodecResult<DecodedJpeg> decode_jpeg_with_tables(ByteSpan image,
                                                               std::optional<ByteSpan> tables,
                                                               Ycbcr ycbcr,
                                                               std::uint64_t max_bytes);

namespace jpeg12 {

// Decodes a complete stream. `max_bytes` bounds the full-size decoded image; `reduction` (0 to 3)
// asks for 1/2^reduction of the size (8-bit DCT frames only).
[[nodiscard]] CodecResult<DecodedJpeg>
decode_jpeg(ByteSpan data, Ycbcr ycbcr, std::uint64_t max_bytes, std::uint32_t reduction);

// Reads the frame and application markers of the tables stream (when given), then the image.
[[nodiscard]] CodecResult<JpegHeader> read_jpeg_header(ByteSpan data,
                                                       std::optional<ByteSpan> tables);

// The colour rule of a header: undecided unless it has 3 components; JFIF -> YCbCr; an Adobe
// marker -> its flag; identifiers 'R','G','B' -> RGB; else YCbCr. Both decoder routes use it, so
// a tile decodes to the same colours at either precision.
Ycbcr header_says_ycbcr(const JpegHeader& header);

// Our sequential Huffman DCT decoder for 8- and 12-bit samples (one or three components, no
// chroma subsampling).
[[nodiscard]] CodecResult<DecodedJpeg> decode_12bit(ByteSpan data, Ycbcr ycbcr,
                                                    std::uint64_t max_bytes);

// Our lossless (SOF3) decoder, for 2- to 16-bit samples.
[[nodiscard]] CodecResult<DecodedJpeg> decode_lossless(ByteSpan data, Ycbcr ycbcr,
                                                       std::uint64_t max_bytes);

} // namespace jpeg12
} // namespace tarnwhistle::codecs

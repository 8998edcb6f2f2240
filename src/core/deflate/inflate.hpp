#pragma once
// Deflate decoding into a caller's buffer that doubles as the output limit: every whole-chunk
// inflate of the library (ZIP members, TIFF strips and tiles, chunks of chunked arrays) goes
// through here. Streams that decode completely are decoded by libdeflate; any other stream is
// decoded again by zlib, which says where and why it stopped, so outputs and error texts are
// zlib's. The one difference: libdeflate tolerates a few malformed code-length tables that zlib
// refuses; such a stream still has to end cleanly (and match its Adler-32 when zlib-wrapped; ZIP
// members are checked against their CRC-32 afterwards).

#include <cstdint>
#include <span>

namespace tarnwhistle::core::deflate {

enum class InflateStopKind : std::uint8_t {
    End,        // the stream ended
    OutputFull, // the buffer is full and the stream has more to give
    InputEnded, // the input ran out before the stream ended
    Invalid,    // the stream is not valid deflate data
};

struct InflateOutcome {
    std::size_t produced = 0;
    InflateStopKind stop = InflateStopKind::End;
};

enum class WrapperKind : std::uint8_t {
    Raw,  // a bare deflate stream (ZIP members)
    Zlib, // a deflate stream behind a zlib header and Adler-32 trailer (TIFF, HDF5, Zarr)
};

// Decodes a whole stream into `out`. Meant for buffers sized to the expected output, where the
// stream usually ends exactly at the end of the buffer.
InflateOutcome inflate_whole(WrapperKind wrapper, std::span<const std::uint8_t> in,
                             std::span<std::uint8_t> out);

// Decodes through zlib alone, as far as `out` allows: for prefixes of longer streams, where the
// buffer is meant to fill before the stream ends and the bytes written up to there are wanted.
InflateOutcome inflate_prefix(WrapperKind wrapper, std::span<const std::uint8_t> in,
                              std::span<std::uint8_t> out);

// Only libdeflate's answer: the stream decoded completely into `out` (its length), or nothing.
// For tests and fuzzing, which compare the two decoders.
struct FastOutcome {
    bool complete = false;
    std::size_t produced = 0;
};
FastOutcome inflate_fast_only(WrapperKind wrapper, std::span<const std::uint8_t> in,
                              std::span<std::uint8_t> out);

// The most bytes a deflate stream of `compressed` bytes can decode to: every 258-byte match costs
// at least two bits, so at most 1,032 bytes come from one input byte.
std::uint64_t max_inflated_size(std::uint64_t compressed);

// The decoder's own text for a failed stop.
const char* inflate_message(InflateStopKind stop);

} // namespace tarnwhistle::core::deflate

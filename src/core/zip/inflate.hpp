#pragma once
// Raw deflate decoding into a caller's buffer that doubles as the output limit.

#include <cstdint>
#include <span>

namespace tarnwhistle::core::zip {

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

// Decodes a raw deflate stream (no zlib or gzip wrapper) into `out`.
InflateOutcome inflate_raw(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

// The most bytes a deflate stream of `compressed` bytes can decode to: every 258-byte match costs
// at least two bits, so at most 1,032 bytes come from one input byte.
std::uint64_t max_inflated_size(std::uint64_t compressed);

// The decoder's own text for a failed stop.
const char* inflate_message(InflateStopKind stop);

} // namespace tarnwhistle::core::zip

// Raw LZ4 blocks: token, literal run, then a match of at least 4 bytes; the last sequence has no
// match. liblz4 decodes them; a block it refuses goes through our own decoder, which either
// decodes it too (it accepts a few endings liblz4 does not) or says what is wrong with it.
#include <lz4.h>

#include <climits>

#include "codecs/general.hpp"
#include "codecs/output_buffer.hpp"
#include "core/checked_math.hpp"

namespace tarnwhistle::codecs {
namespace {

constexpr std::string_view kCodec = "lz4";
// One length-extension byte adds at most 255 output bytes.
constexpr std::uint64_t kLz4MaxRatio = 256;

CodecError fault(const char* what) {
    return CodecError::corrupt(kCodec, what);
}

// Reads a length extension: bytes of 255 continue it. False when the input ends inside it.
bool extend(const std::uint8_t* in, std::size_t n, std::size_t& ip, std::size_t& length) {
    std::uint8_t b = 255;
    while (b == 255) {
        if (ip >= n) return false;
        b = in[ip++];
        length += b;
    }
    return true;
}

// Walks the sequences without copying anything: true when the block is well formed and every
// match offset is above zero. liblz4 accepts an offset of 0, which the format forbids and which
// would copy bytes the block never wrote, so such blocks (and any odd one) go to our decoder.
bool fit_for_library(ByteSpan data) {
    const std::uint8_t* in = data.data();
    const std::size_t n = data.size();
    std::size_t ip = 0;
    while (ip < n) {
        const std::uint8_t token = in[ip++];
        std::size_t lit = token >> 4;
        if (lit == 15 && !extend(in, n, ip, lit)) return false;
        if (lit > n - ip) return false;
        ip += lit;
        if (ip == n) return true;
        if (n - ip < 2) return false;
        if ((in[ip] | in[ip + 1]) == 0) return false;
        ip += 2;
        std::size_t len = token & 15u;
        if (len == 15 && !extend(in, n, ip, len)) return false;
    }
    return true;
}

} // namespace

CodecResult<std::size_t> decompress_lz4_into(ByteSpan data, std::span<std::uint8_t> out) {
    if (!data.empty() && data.size() <= INT_MAX && out.size() <= INT_MAX && fit_for_library(data)) {
        const int n = LZ4_decompress_safe(
            reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
            static_cast<int>(data.size()), static_cast<int>(out.size()));
        if (n >= 0) return static_cast<std::size_t>(n);
    }
    return detail::decompress_lz4_own(data, out);
}

namespace detail {

CodecResult<std::size_t> decompress_lz4_own(ByteSpan data, std::span<std::uint8_t> out) {
    const std::uint8_t* in = data.data();
    const std::size_t n = data.size();
    std::uint8_t* dst = out.data();
    const std::size_t cap = out.size();
    std::size_t ip = 0;
    std::size_t op = 0;
    while (ip < n) {
        const std::uint8_t token = in[ip++];
        std::size_t lit = token >> 4;
        if (lit == 15) {
            std::uint8_t b = 255;
            while (b == 255) {
                if (ip >= n) return codec_fail(fault("literal length runs past the input"));
                b = in[ip++];
                lit += b;
            }
        }
        if (lit > n - ip) return codec_fail(fault("literal run past the end of the input"));
        if (lit > cap - op) return codec_fail(fault("literal run past the output size"));
        if (lit != 0) std::memcpy(dst + op, in + ip, lit);
        ip += lit;
        op += lit;
        if (ip == n) break; // the last sequence ends after its literals
        if (n - ip < 2) return codec_fail(fault("match offset missing"));
        const std::size_t offset = in[ip] | (static_cast<std::size_t>(in[ip + 1]) << 8);
        ip += 2;
        if (offset == 0) return codec_fail(fault("match offset 0"));
        if (offset > op) return codec_fail(fault("match offset before the start of the output"));
        std::size_t len = (token & 15u) + 4;
        if ((token & 15u) == 15) {
            std::uint8_t b = 255;
            while (b == 255) {
                if (ip >= n) return codec_fail(fault("match length runs past the input"));
                b = in[ip++];
                len += b;
            }
        }
        if (len > cap - op) return codec_fail(fault("match runs past the output size"));
        const std::uint8_t* src = dst + op - offset;
        if (offset >= len) {
            std::memcpy(dst + op, src, len);
        } else {
            for (std::size_t i = 0; i < len; ++i)
                dst[op + i] = src[i];
        }
        op += len;
    }
    return op;
}

} // namespace detail

CodecResult<core::Bytes> decompress_lz4(ByteSpan data, std::uint64_t expected) {
    // The block cannot produce more than this; a larger expected size would only be zeros.
    std::uint64_t bound = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(data.size()), kLz4MaxRatio, &bound))
        bound = UINT64_MAX;
    const std::uint64_t cap = std::min(expected, core::saturating_add(bound, 16));
    auto buf = core::Bytes::for_overwrite(
        static_cast<std::size_t>(std::min<std::uint64_t>(cap, SIZE_MAX)));
    if (!buf) return codec_fail(out_of_memory(kCodec));
    auto n = decompress_lz4_into(data, buf->span());
    if (!n) return codec_fail(std::move(n).error());
    buf->truncate(*n);
    return std::move(*buf);
}

} // namespace tarnwhistle::codecs

// The raw Snappy block format (no framing): a varint length, then literals and copies.
#include <fmt/format.h>

#include "codecs/blosc.hpp"

#include <cstring>

namespace tarnwhistle::codecs::blosc {
namespace {
constexpr std::string_view kCodec = "snappy";
CodecError fault(std::string what) {
    return CodecError::corrupt(kCodec, std::move(what));
}
} // namespace

CodecResult<std::size_t> decompress_snappy(ByteSpan data, std::span<std::uint8_t> out) {
    const std::uint8_t* in = data.data();
    const std::size_t n = data.size();
    std::size_t ip = 0;
    std::uint64_t length = 0;
    for (unsigned i = 0;; ++i) {
        if (ip >= n) return codec_fail(fault("length truncated"));
        const std::uint8_t b = in[ip++];
        if (i == 4 && (b & 0x80)) return codec_fail(fault("length overflows"));
        length |= std::uint64_t{b & 0x7Fu} << (7 * i);
        if (!(b & 0x80)) break;
    }
    if (length != out.size() || length > (std::uint64_t{1} << 31))
        return codec_fail(fault(fmt::format("declares {} bytes, expected {}", length, out.size())));
    std::uint8_t* d = out.data();
    const std::size_t m = static_cast<std::size_t>(length);
    std::size_t op = 0;
    while (ip < n) {
        const unsigned g = in[ip++];
        if ((g & 3) == 0) {
            std::size_t len = (g >> 2) + 1;
            if ((g >> 2) >= 60) {
                const unsigned extra = (g >> 2) - 59;
                if (n - ip < extra) return codec_fail(fault("literal length truncated"));
                std::size_t v = 0;
                for (unsigned k = 0; k < extra; ++k)
                    v |= std::size_t{in[ip + k]} << (8 * k);
                ip += extra;
                len = v + 1;
            }
            if (len > n - ip) return codec_fail(fault("literal runs past the input"));
            if (len > m - op) return codec_fail(fault("literal runs past the declared length"));
            std::memcpy(d + op, in + ip, len);
            ip += len;
            op += len;
            continue;
        }
        std::size_t len;
        std::size_t offset;
        if ((g & 3) == 1) {
            if (n - ip < 1) return codec_fail(fault("copy truncated"));
            len = ((g >> 2) & 7) + 4;
            offset = (std::size_t{g >> 5} << 8) | in[ip];
            ip += 1;
        } else if ((g & 3) == 2) {
            if (n - ip < 2) return codec_fail(fault("copy truncated"));
            len = (g >> 2) + 1;
            offset = in[ip] | (std::size_t{in[ip + 1]} << 8);
            ip += 2;
        } else {
            if (n - ip < 4) return codec_fail(fault("copy truncated"));
            len = (g >> 2) + 1;
            offset = in[ip] | (std::size_t{in[ip + 1]} << 8) | (std::size_t{in[ip + 2]} << 16) |
                     (std::size_t{in[ip + 3]} << 24);
            ip += 4;
        }
        if (offset == 0 || offset > op || len > m - op)
            return codec_fail(fault("back reference outside the output"));
        const std::uint8_t* src = d + op - offset;
        if (offset >= len) {
            std::memcpy(d + op, src, len);
        } else {
            for (std::size_t i = 0; i < len; ++i)
                d[op + i] = src[i]; // overlapping: repeats
        }
        op += len;
    }
    if (op != m) return codec_fail(fault(fmt::format("decoded {} of {} bytes", op, m)));
    return op;
}

} // namespace tarnwhistle::codecs::blosc

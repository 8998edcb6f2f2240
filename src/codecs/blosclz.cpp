// BloscLZ, the LZ77 variant of Blosc: literal runs of up to 32 bytes and matches of 3 or more
// bytes reaching up to 8 KiB back, or further with a 16-bit distance extension.
#include "codecs/blosc.hpp"

#include <cstring>

namespace tarnwhistle::codecs::blosc {
namespace {
CodecError malformed() {
    return CodecError::corrupt("blosc", "malformed BloscLZ stream");
}
} // namespace

CodecResult<std::size_t> decompress_blosclz(ByteSpan data, std::span<std::uint8_t> out) {
    const std::uint8_t* in = data.data();
    const std::size_t n = data.size();
    std::uint8_t* d = out.data();
    const std::size_t m = out.size();
    if (n == 0) return std::size_t{0};
    std::size_t ip = 1;
    std::size_t op = 0;
    unsigned x = in[0] & 31u;
    for (;;) {
        if (x < 32) {
            const std::size_t run = x + 1;
            if (run > n - ip || run > m - op) return codec_fail(malformed());
            std::memcpy(d + op, in + ip, run);
            ip += run;
            op += run;
        } else {
            const unsigned code = x >> 5;
            std::size_t len;
            if (code == 7) {
                len = 6;
                std::uint8_t b = 255;
                while (b == 255) {
                    if (ip >= n) return codec_fail(malformed());
                    b = in[ip++];
                    len += b;
                    if (ip >= n) return codec_fail(malformed());
                }
            } else {
                if (n - ip < 2) return codec_fail(malformed());
                len = code - 1;
            }
            const unsigned dbyte = in[ip++];
            std::size_t index = ((x & 31u) << 8) | dbyte;
            if ((x & 31u) == 31 && dbyte == 255) {
                if (n - ip < 2) return codec_fail(malformed());
                index = ((std::size_t{in[ip]} << 8) | in[ip + 1]) + 8191;
                ip += 2;
            }
            const std::size_t count = len + 3;
            if (count > m - op || index >= op) return codec_fail(malformed());
            const std::uint8_t* src = d + op - index - 1;
            if (index + 1 >= count) {
                std::memcpy(d + op, src, count);
            } else {
                for (std::size_t i = 0; i < count; ++i)
                    d[op + i] = src[i]; // overlapping: repeats
            }
            op += count;
        }
        if (ip >= n) break;
        x = in[ip++];
    }
    return op;
}

} // namespace tarnwhistle::codecs::blosc

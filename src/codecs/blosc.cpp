// The Blosc 1 chunk container: header checks, blocks, splits and the shuffle filters.
#include "codecs/blosc.hpp"

#include <fmt/format.h>

#include "codecs/output_buffer.hpp"

namespace tarnwhistle::codecs::blosc {
namespace {

constexpr std::string_view kCodec = "blosc";
constexpr std::size_t kHeader = 16;
// No inner codec expands one input byte into more than this (Zstandard's RLE blocks come
// closest), so a chunk claiming more is refused before its output is allocated.
constexpr std::uint64_t kMaxRatio = 65536;

CodecError fault(std::string detail) {
    return CodecError::corrupt(kCodec, std::move(detail));
}

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Decodes one split into `out` (its expected size) with the inner codec of `code`.
[[nodiscard]] CodecResult<std::size_t> decode_split(unsigned code, ByteSpan src,
                                                    std::span<std::uint8_t> out) {
    auto via_entry = [&](CodecResult<core::Bytes> r) -> CodecResult<std::size_t> {
        if (!r) return codec_fail(std::move(r).error());
        const std::size_t n = std::min(r->size(), out.size());
        if (n != 0) std::memcpy(out.data(), r->data(), n);
        return r->size();
    };
    switch (code) {
    case 0:
        return decompress_blosclz(src, out);
    case 1:
        return decompress_lz4_into(src, out);
    case 2:
        return decompress_snappy(src, out);
    case 3:
        return via_entry(decompress_zlib(src, out.size()));
    case 4:
        return via_entry(decompress_zstd(src, out.size()));
    default:
        return codec_fail(fault("the unknown compressor inside Blosc is not decoded"));
    }
}

} // namespace

namespace {

// With the type size known at compile time the compiler turns the gather into vector shuffles.
template <std::size_t S>
void byte_unshuffle_fixed(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < S; ++k)
            out[i * S + k] = in[k * n + i];
}

} // namespace

void byte_unshuffle(std::size_t s, ByteSpan in, std::span<std::uint8_t> out) {
    const std::size_t len = in.size();
    const std::size_t n = len / s;
    switch (s) {
    case 2:
        byte_unshuffle_fixed<2>(in.data(), out.data(), n);
        break;
    case 4:
        byte_unshuffle_fixed<4>(in.data(), out.data(), n);
        break;
    case 8:
        byte_unshuffle_fixed<8>(in.data(), out.data(), n);
        break;
    case 16:
        byte_unshuffle_fixed<16>(in.data(), out.data(), n);
        break;
    default:
        for (std::size_t k = 0; k < s; ++k) {
            const std::uint8_t* plane = in.data() + k * n;
            for (std::size_t i = 0; i < n; ++i)
                out[i * s + k] = plane[i];
        }
    }
    for (std::size_t i = n * s; i < len; ++i)
        out[i] = in[i];
}

void bit_unshuffle(std::size_t s, ByteSpan in, std::span<std::uint8_t> out) {
    const std::size_t len = in.size();
    const std::size_t n = len / s;
    if (n % 8 != 0) {
        std::memcpy(out.data(), in.data(), len);
        return;
    }
    const std::size_t c = n / 8;
    // Eight elements at a time: the eight bit-plane bytes of one byte position form an 8 x 8
    // bit matrix whose transpose is the eight output bytes.
    for (std::size_t k = 0; k < s; ++k) {
        const std::uint8_t* planes = in.data() + 8 * k * c;
        for (std::size_t g = 0; g < c; ++g) {
            std::uint64_t x = 0;
            for (unsigned b = 0; b < 8; ++b)
                x |= std::uint64_t{planes[b * c + g]} << (8 * b);
            x = (x & 0xAA55AA55AA55AA55ull) | ((x & 0x00AA00AA00AA00AAull) << 7) |
                ((x >> 7) & 0x00AA00AA00AA00AAull);
            x = (x & 0xCCCC3333CCCC3333ull) | ((x & 0x0000CCCC0000CCCCull) << 14) |
                ((x >> 14) & 0x0000CCCC0000CCCCull);
            x = (x & 0xF0F0F0F00F0F0F0Full) | ((x & 0x00000000F0F0F0F0ull) << 28) |
                ((x >> 28) & 0x00000000F0F0F0F0ull);
            std::uint8_t* dst = out.data() + 8 * g * s + k;
            for (unsigned t = 0; t < 8; ++t)
                dst[t * s] = static_cast<std::uint8_t>(x >> (8 * t));
        }
    }
    for (std::size_t i = n * s; i < len; ++i)
        out[i] = in[i];
}

CodecResult<core::Bytes> decompress_blosc(ByteSpan chunk) {
    const std::size_t n = chunk.size();
    if (n < kHeader)
        return codec_fail(fault(fmt::format("{} bytes is shorter than the 16-byte header", n)));
    const std::uint8_t* h = chunk.data();
    const unsigned flags = h[2];
    const std::size_t type_size = h[3];
    const std::uint64_t nbytes = le32(h + 4);
    const std::uint64_t blocksize = le32(h + 8);
    const std::uint64_t cbytes = le32(h + 12);
    if (nbytes > kMaxHeaderSize)
        return codec_fail(fault(fmt::format("header declares {} decoded bytes", nbytes)));
    if (n < cbytes)
        return codec_fail(fault(
            fmt::format("header declares {} compressed bytes, {} present (truncated)", cbytes, n)));
    if (nbytes == 0) return core::Bytes();
    if (flags & 0x02) {
        if (cbytes < nbytes + kHeader)
            return codec_fail(fault("stored (memcpyed) payload is truncated"));
        auto copy = core::Bytes::copy_of(chunk.subspan(kHeader, static_cast<std::size_t>(nbytes)));
        if (!copy) return codec_fail(out_of_memory(kCodec));
        return std::move(*copy);
    }
    if (blocksize == 0 || type_size == 0) return codec_fail(fault("block size or type size is 0"));
    if (blocksize > kMaxHeaderSize)
        return codec_fail(fault(fmt::format("header declares a {}-byte block", blocksize)));

    const std::uint64_t blocks = (nbytes + blocksize - 1) / blocksize;
    // What the compressed bytes can back: every block needs its 4-byte offset, and no codec
    // reaches past kMaxRatio.
    if (kHeader + 4 * blocks > cbytes) return codec_fail(fault("block offsets truncated"));
    if (nbytes > cbytes * kMaxRatio)
        return codec_fail(fault(fmt::format(
            "header declares {} decoded bytes from {} compressed bytes", nbytes, cbytes)));

    auto result = core::Bytes::zeroed(static_cast<std::size_t>(nbytes));
    auto work = core::Bytes::zeroed(static_cast<std::size_t>(std::min(nbytes, blocksize)));
    if (!result || !work) return codec_fail(out_of_memory(kCodec));
    const unsigned code = flags >> 5;

    for (std::uint64_t t = 0; t < blocks; ++t) {
        const std::size_t block_len =
            static_cast<std::size_t>(std::min(blocksize, nbytes - t * blocksize));
        const bool partial = block_len < blocksize;
        const std::size_t splits =
            (!(flags & 0x10) && type_size <= 16 && !partial && blocksize / type_size >= 128)
                ? type_size
                : 1;
        const std::size_t split_len = block_len / splits;
        std::uint64_t hpos = le32(h + kHeader + 4 * t);
        std::size_t filled = 0;
        for (std::size_t s = 0; s < splits; ++s) {
            if (hpos + 4 > cbytes) return codec_fail(fault("split size truncated"));
            const std::uint64_t clen = le32(h + hpos);
            if (hpos + 4 + clen > cbytes)
                return codec_fail(fault(fmt::format("block {}: split runs past the chunk", t)));
            const ByteSpan src =
                chunk.subspan(static_cast<std::size_t>(hpos + 4), static_cast<std::size_t>(clen));
            std::span<std::uint8_t> dst(work->data() + filled, split_len);
            if (clen == split_len) {
                std::memcpy(dst.data(), src.data(), split_len);
            } else {
                auto got = decode_split(code, src, dst);
                if (!got) return codec_fail(std::move(got).error());
                if (*got != split_len)
                    return codec_fail(fault(fmt::format(
                        "block {}: split decoded to {} bytes, expected {}", t, *got, split_len)));
            }
            filled += split_len;
            hpos += 4 + clen;
        }
        const ByteSpan block(work->data(), block_len);
        std::span<std::uint8_t> dst(result->data() + t * blocksize, block_len);
        if ((flags & 0x01) && type_size != 1) {
            byte_unshuffle(type_size, block, dst);
        } else if ((flags & 0x04) && blocksize >= type_size) {
            bit_unshuffle(type_size, block, dst);
        } else {
            std::memcpy(dst.data(), block.data(), block_len);
        }
    }
    return std::move(*result);
}

} // namespace tarnwhistle::codecs::blosc

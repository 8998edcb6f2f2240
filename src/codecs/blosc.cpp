// The Blosc 1 chunk container: header checks, blocks, splits and the shuffle filters. libblosc
// decodes the chunks whose header passes our checks; a chunk it refuses goes through our own
// decoder, which decodes it too or says what is wrong with it.
#include "codecs/blosc.hpp"

#include <blosc.h>
#include <fmt/format.h>

#include "codecs/output_buffer.hpp"
#include "core/byte_cursor.hpp"
#include "core/result.hpp"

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

// A little-endian 32-bit field at `at` of the chunk; the caller has checked that it is there.
std::uint64_t field32(ByteSpan chunk, std::uint64_t at) {
    return core::load_u32_le(chunk, static_cast<std::size_t>(at)).value_or(0);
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

namespace {

// What the header says, once checked.
struct Header {
    unsigned flags;
    std::size_t type_size;
    std::uint64_t nbytes;
    std::uint64_t blocksize;
    std::uint64_t cbytes;
};

// Our own decoding of the blocks of a checked chunk into `result` (nbytes long).
CodecResult<void> decode_blocks(ByteSpan chunk, const Header& hd, std::span<std::uint8_t> result) {
    const std::uint64_t blocks = (hd.nbytes + hd.blocksize - 1) / hd.blocksize;
    auto work = core::Bytes::zeroed(static_cast<std::size_t>(std::min(hd.nbytes, hd.blocksize)));
    if (!work) return codec_fail(out_of_memory(kCodec));
    const unsigned code = hd.flags >> 5;
    for (std::uint64_t t = 0; t < blocks; ++t) {
        const std::size_t block_len =
            static_cast<std::size_t>(std::min(hd.blocksize, hd.nbytes - t * hd.blocksize));
        const bool partial = block_len < hd.blocksize;
        const std::size_t splits = (!(hd.flags & 0x10) && hd.type_size <= 16 && !partial &&
                                    hd.blocksize / hd.type_size >= 128)
                                       ? hd.type_size
                                       : 1;
        const std::size_t split_len = block_len / splits;
        std::uint64_t hpos = field32(chunk, kHeader + 4 * t);
        std::size_t filled = 0;
        for (std::size_t s = 0; s < splits; ++s) {
            if (hpos + 4 > hd.cbytes) return codec_fail(fault("split size truncated"));
            const std::uint64_t clen = field32(chunk, hpos);
            if (hpos + 4 + clen > hd.cbytes)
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
        std::span<std::uint8_t> dst = result.subspan(t * hd.blocksize, block_len);
        if ((hd.flags & 0x01) && hd.type_size != 1) {
            byte_unshuffle(hd.type_size, block, dst);
        } else if ((hd.flags & 0x04) && hd.blocksize >= hd.type_size) {
            bit_unshuffle(hd.type_size, block, dst);
        } else {
            std::memcpy(dst.data(), block.data(), block_len);
        }
    }
    return {};
}

// libblosc's decoding of a checked chunk; false when it refuses the chunk.
bool decode_with_library(ByteSpan chunk, std::span<std::uint8_t> result) {
    // libblosc reads as far as the header's compressed size, which our checks keep inside the
    // chunk. One internal thread: callers already decode chunks in parallel.
    const int n = blosc_decompress_ctx(chunk.data(), result.data(), result.size(), 1);
    return n >= 0 && static_cast<std::size_t>(n) == result.size();
}

} // namespace

CodecResult<core::Bytes> decompress_blosc(ByteSpan chunk) {
    const std::size_t n = chunk.size();
    if (n < kHeader)
        return codec_fail(fault(fmt::format("{} bytes is shorter than the 16-byte header", n)));
    const Header hd{chunk[2], chunk[3], field32(chunk, 4), field32(chunk, 8), field32(chunk, 12)};
    if (hd.nbytes > kMaxHeaderSize)
        return codec_fail(fault(fmt::format("header declares {} decoded bytes", hd.nbytes)));
    if (n < hd.cbytes)
        return codec_fail(fault(fmt::format(
            "header declares {} compressed bytes, {} present (truncated)", hd.cbytes, n)));
    if (hd.nbytes == 0) return core::Bytes();
    if (hd.flags & 0x02) {
        if (hd.cbytes < hd.nbytes + kHeader)
            return codec_fail(fault("stored (memcpyed) payload is truncated"));
        auto copy =
            core::Bytes::copy_of(chunk.subspan(kHeader, static_cast<std::size_t>(hd.nbytes)));
        if (!copy) return codec_fail(out_of_memory(kCodec));
        return std::move(*copy);
    }
    if (hd.blocksize == 0 || hd.type_size == 0)
        return codec_fail(fault("block size or type size is 0"));
    if (hd.blocksize > kMaxHeaderSize)
        return codec_fail(fault(fmt::format("header declares a {}-byte block", hd.blocksize)));

    const std::uint64_t blocks = (hd.nbytes + hd.blocksize - 1) / hd.blocksize;
    // What the compressed bytes can back: every block needs its 4-byte offset, and no codec
    // reaches past kMaxRatio.
    if (kHeader + 4 * blocks > hd.cbytes) return codec_fail(fault("block offsets truncated"));
    if (hd.nbytes > hd.cbytes * kMaxRatio)
        return codec_fail(fault(fmt::format(
            "header declares {} decoded bytes from {} compressed bytes", hd.nbytes, hd.cbytes)));

    // Zero-filled: whatever a lenient inner decoder of libblosc copies from bytes the chunk never
    // wrote (liblz4 takes a zero match offset) is then zeros, never stale memory.
    auto result = core::Bytes::zeroed(static_cast<std::size_t>(hd.nbytes));
    if (!result) return codec_fail(out_of_memory(kCodec));
    if (!decode_with_library(chunk.first(static_cast<std::size_t>(hd.cbytes)), result->span()))
        TW_CHECK(decode_blocks(chunk, hd, result->span()));
    return std::move(*result);
}

} // namespace tarnwhistle::codecs::blosc

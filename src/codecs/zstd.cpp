// Zstandard frames: one pass into an exactly sized buffer when the size is declared, else a
// streaming pass with a ceiling.
#include <zstd.h>

#include "codecs/general.hpp"
#include "codecs/output_buffer.hpp"
#include "core/checked_math.hpp"
#include "core/result.hpp"

namespace tarnwhistle::codecs {
namespace {

constexpr std::string_view kCodec = "zstd";
// A Zstandard block of at most 128 KiB needs at least 4 bytes (an RLE block).
constexpr std::uint64_t kZstdMaxRatio = 32768;

struct DCtx {
    ZSTD_DStream* s = ZSTD_createDStream();
    ~DCtx() { ZSTD_freeDStream(s); }
};

// Decodes until the frames end or `limit` bytes exist.
[[nodiscard]] CodecResult<OutputBuffer> stream_decode(ByteSpan data, std::uint64_t limit,
                                                      std::uint64_t reserve) {
    OutputBuffer out;
    if (!out.reserve(reserve)) return codec_fail(out_of_memory(kCodec));
    DCtx ctx;
    if (ctx.s == nullptr) return codec_fail(out_of_memory(kCodec));
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    std::size_t pending = 1; // non-zero while a frame is open
    while (out.size() < limit) {
        const std::uint64_t room = limit - out.size();
        const std::uint64_t want = std::min<std::uint64_t>(
            room, std::max<std::uint64_t>(out.capacity() - out.size(), ZSTD_DStreamOutSize()));
        if (!out.ensure(want)) return codec_fail(out_of_memory(kCodec));
        ZSTD_outBuffer ob{out.data() + out.size(), static_cast<std::size_t>(want), 0};
        const std::size_t in_before = in.pos;
        pending = ZSTD_decompressStream(ctx.s, &ob, &in);
        if (ZSTD_isError(pending))
            return codec_fail(CodecError::corrupt(kCodec, ZSTD_getErrorName(pending)));
        out.set_size(out.size() + ob.pos);
        const bool progress = ob.pos != 0 || in.pos != in_before;
        if (in.pos == in.size && ob.pos < ob.size) {
            if (pending != 0) return codec_fail(CodecError::corrupt(kCodec, "truncated frame"));
            break;
        }
        if (!progress) return codec_fail(CodecError::corrupt(kCodec, "decoder made no progress"));
    }
    return out;
}

} // namespace

CodecResult<core::Bytes> decompress_zstd(ByteSpan data, std::uint64_t expected) {
    if (expected >= 1 && expected <= kMaxReserve) {
        if (auto buf = core::Bytes::zeroed(static_cast<std::size_t>(expected))) {
            const std::size_t r =
                ZSTD_decompress(buf->data(), buf->size(), data.data(), data.size());
            if (!ZSTD_isError(r) && r == expected) {
                if (expected >= kUndeclaredCeiling)
                    return codec_fail(CodecError::size_mismatch(r, expected, kCodec));
                return std::move(*buf);
            }
        }
    }
    const std::uint64_t limit =
        expected > 0 ? core::saturating_add(expected, 1) : kUndeclaredCeiling;
    TW_TRY(out, stream_decode(data, limit, reservation(expected, data.size(), kZstdMaxRatio)));
    if (expected > 0 && out.size() != expected)
        return codec_fail(CodecError::size_mismatch(out.size(), expected, kCodec));
    if (out.size() >= kUndeclaredCeiling)
        return codec_fail(CodecError::size_mismatch(out.size(), expected, kCodec));
    return std::move(out).finish();
}

CodecResult<core::Bytes> decompress_zstd_upto(ByteSpan data, std::uint64_t stop_at) {
    const std::uint64_t limit =
        std::min(stop_at == 0 ? kUndeclaredCeiling : stop_at, kUndeclaredCeiling);
    TW_TRY(out, stream_decode(data, limit, reservation(limit, data.size(), kZstdMaxRatio)));
    return std::move(out).finish();
}

} // namespace tarnwhistle::codecs

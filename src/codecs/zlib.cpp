// zlib streams. With an expected size the whole stream is decoded into a buffer of that size by
// the core's inflate; without one, zlib decodes into a growing buffer up to the ceiling.
#include <zlib.h>

#include "codecs/general.hpp"
#include "codecs/output_buffer.hpp"
#include "core/deflate/inflate.hpp"

namespace tarnwhistle::codecs {
namespace {

constexpr std::string_view kCodec = "zlib";
constexpr std::size_t kInputPiece = 32768;
constexpr std::uint64_t kDeflateMaxRatio = 1032; // deflate cannot expand a byte further

struct Inflater {
    z_stream z{};
    bool live = false;
    ~Inflater() {
        if (live) inflateEnd(&z);
    }
};

CodecResult<core::Bytes> decompress_known_size(ByteSpan data, std::uint64_t expected) {
    namespace deflate = core::deflate;
    // A stream cannot fill more than its bytes allow, so a tiny chunk claiming a huge size costs
    // no more than it can produce.
    const std::uint64_t room = std::min(expected, deflate::max_inflated_size(data.size()));
    if (room > SIZE_MAX) return codec_fail(out_of_memory(kCodec));
    auto out = core::Bytes::for_overwrite(static_cast<std::size_t>(room));
    if (!out) return codec_fail(out_of_memory(kCodec));
    const deflate::InflateOutcome r =
        deflate::inflate_whole(deflate::WrapperKind::Zlib, data, out->span());
    // Decoding stops at the expected size: what the stream holds beyond it is not looked at.
    if (r.produced < expected) {
        if (r.stop == deflate::InflateStopKind::InputEnded)
            return codec_fail(CodecError::corrupt(kCodec, "incomplete deflate stream"));
        if (r.stop == deflate::InflateStopKind::Invalid)
            return codec_fail(CodecError::corrupt(kCodec, "corrupt deflate stream"));
    }
    out->truncate(r.produced);
    return std::move(*out);
}

} // namespace

CodecResult<core::Bytes> decompress_zlib(ByteSpan data, std::uint64_t expected) {
    if (expected > 0) return decompress_known_size(data, expected);
    const std::uint64_t limit = kUndeclaredCeiling;
    OutputBuffer out;
    if (!out.reserve(reservation(expected, data.size(), kDeflateMaxRatio)))
        return codec_fail(out_of_memory(kCodec));

    Inflater inf;
    if (inflateInit(&inf.z) != Z_OK)
        return codec_fail(CodecError::corrupt(kCodec, "corrupt deflate stream"));
    inf.live = true;

    std::size_t in_pos = 0;
    while (out.size() < limit) {
        if (inf.z.avail_in == 0) {
            const std::size_t piece = std::min(kInputPiece, data.size() - in_pos);
            inf.z.next_in = const_cast<Bytef*>(data.data() + in_pos);
            inf.z.avail_in = static_cast<uInt>(piece);
            in_pos += piece;
        }
        const std::uint64_t room = limit - out.size();
        const std::uint64_t want = std::min<std::uint64_t>(
            room, std::max<std::uint64_t>(out.capacity() - out.size(), 65536));
        if (!out.ensure(want)) return codec_fail(out_of_memory(kCodec));
        const uInt chunk = static_cast<uInt>(std::min<std::uint64_t>(want, 1u << 30));
        inf.z.next_out = out.data() + out.size();
        inf.z.avail_out = chunk;
        const uInt had_in = inf.z.avail_in;
        const int rc = inflate(&inf.z, Z_NO_FLUSH);
        const uInt produced = chunk - inf.z.avail_out;
        out.set_size(out.size() + produced);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return codec_fail(CodecError::corrupt(kCodec, "corrupt deflate stream"));
        const bool input_gone = inf.z.avail_in == 0 && in_pos >= data.size();
        // Room was left and the input is used up: the stream ends before its end.
        if (input_gone && inf.z.avail_out != 0)
            return codec_fail(CodecError::corrupt(kCodec, "incomplete deflate stream"));
        // With input and room both there, inflate always moves; guard against a stall anyway.
        if (!input_gone && produced == 0 && had_in == inf.z.avail_in && inf.z.avail_in != 0)
            return codec_fail(CodecError::corrupt(kCodec, "corrupt deflate stream"));
    }
    if (out.size() >= kUndeclaredCeiling)
        return codec_fail(CodecError::size_mismatch(out.size(), 0, kCodec));
    return std::move(out).finish();
}

} // namespace tarnwhistle::codecs

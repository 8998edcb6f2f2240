// LZF: literal runs and back-references of 3 to 264 bytes within 8 KiB.
#include "codecs/byte_codecs.hpp"
#include "codecs/output_buffer.hpp"

namespace tarnwhistle::codecs {
namespace {
constexpr std::string_view kCodec = "lzf";
CodecError fault(const char* what) {
    return CodecError::corrupt(kCodec, what);
}
} // namespace

CodecResult<core::Bytes> decompress_lzf(ByteSpan data, std::uint64_t declared) {
    const std::uint64_t limit = declared > 0 ? declared : kUndeclaredCeiling;
    OutputBuffer out;
    if (!data.empty() &&
        !out.reserve(std::min({limit, 4 * static_cast<std::uint64_t>(data.size()), kMaxReserve})))
        return codec_fail(out_of_memory(kCodec));
    const std::uint8_t* in = data.data();
    const std::size_t n = data.size();
    std::size_t ip = 0;
    while (ip < n) {
        const unsigned c = in[ip++];
        if (c < 32) {
            const std::size_t run = c + 1;
            if (run > n - ip) return codec_fail(fault("literal run past the end of the input"));
            if (out.size() + run > limit)
                return codec_fail(fault("output exceeds the expected size"));
            if (!out.append(in + ip, run)) return codec_fail(out_of_memory(kCodec));
            ip += run;
            continue;
        }
        std::size_t len = c >> 5;
        if (len == 7) {
            if (ip >= n) return codec_fail(fault("length byte missing"));
            len += in[ip++];
        }
        if (ip >= n) return codec_fail(fault("distance byte missing"));
        const std::size_t offset = ((c & 31u) << 8) + in[ip++];
        if (offset >= out.size())
            return codec_fail(fault("back-reference before the start of the output"));
        const std::size_t count = len + 2;
        if (out.size() + count > limit)
            return codec_fail(fault("output exceeds the expected size"));
        if (!out.ensure(count)) return codec_fail(out_of_memory(kCodec));
        std::uint8_t* d = out.data();
        std::size_t op = out.size();
        const std::size_t from = op - offset - 1;
        for (std::size_t i = 0; i < count; ++i)
            d[op + i] = d[from + i];
        out.set_size(op + count);
    }
    return std::move(out).finish();
}

} // namespace tarnwhistle::codecs

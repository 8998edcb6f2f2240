// PackBits (TIFF): literal runs and repeated bytes, 128 at most each.
#include <fmt/format.h>

#include "codecs/byte_codecs.hpp"
#include "codecs/output_buffer.hpp"

namespace tarnwhistle::codecs {
namespace {
constexpr std::string_view kCodec = "packbits";
constexpr std::uint64_t kPackBitsMaxRatio = 64; // two bytes repeat a byte 128 times
} // namespace

CodecResult<core::Bytes> decode_packbits(ByteSpan data, std::uint64_t expected) {
    OutputBuffer out;
    if (expected > 0 && !out.reserve(reservation(expected, data.size(), kPackBitsMaxRatio)))
        return codec_fail(out_of_memory(kCodec));
    const std::uint8_t* in = data.data();
    const std::size_t n = data.size();
    std::size_t ip = 0;
    while (ip < n && (expected == 0 || out.size() < expected)) {
        const auto h = static_cast<std::int8_t>(in[ip++]);
        if (h >= 0) {
            const std::size_t run = static_cast<std::size_t>(h) + 1;
            if (run > n - ip)
                return codec_fail(CodecError::corrupt(
                    kCodec, fmt::format("literal run of {} bytes runs past the input", run)));
            if (!out.append(in + ip, run)) return codec_fail(out_of_memory(kCodec));
            ip += run;
        } else if (h != -128) {
            if (ip >= n)
                return codec_fail(CodecError::corrupt(kCodec, "repeat run without a value byte"));
            const std::size_t run = static_cast<std::size_t>(1 - h);
            if (!out.ensure(run)) return codec_fail(out_of_memory(kCodec));
            std::memset(out.data() + out.size(), in[ip++], run);
            out.set_size(out.size() + run);
        }
    }
    auto bytes = std::move(out).finish();
    if (expected > 0 && bytes.size() > expected) bytes.truncate(static_cast<std::size_t>(expected));
    return bytes;
}

} // namespace tarnwhistle::codecs

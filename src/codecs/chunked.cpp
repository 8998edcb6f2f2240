// The chunked subblock payload: a LEB128 key-length-value header, then the chunks.
#include <fmt/format.h>

#include <vector>

#include "codecs/output_buffer.hpp"
#include "codecs/payloads.hpp"
#include "core/checked_math.hpp"
#include "core/result.hpp"

namespace tarnwhistle::codecs::chunked {
namespace {

constexpr std::string_view kCodec = "chunked";

CodecError fault(std::string what) {
    return CodecError::corrupt(kCodec, std::move(what));
}
CodecError unsupported(std::string what) {
    return CodecError::unsupported(kCodec, std::move(what));
}

// One unsigned LEB128 number of at most 10 bytes.
[[nodiscard]] CodecResult<std::uint64_t> read_number(ByteSpan p, std::size_t& pos) {
    std::uint64_t v = 0;
    for (unsigned i = 0;; ++i) {
        if (pos >= p.size()) return codec_fail(fault("header ends inside a number"));
        const std::uint8_t b = p[pos++];
        if (i == 9) {
            if (b & 0x7E) return codec_fail(fault("number in the header overflows"));
            if (b & 0x80) return codec_fail(fault("number in the header is too long"));
        }
        v |= std::uint64_t{b & 0x7Fu} << (7 * i);
        if (!(b & 0x80)) return v;
    }
}

[[nodiscard]] CodecResult<std::vector<std::uint64_t>> read_numbers(ByteSpan value) {
    std::vector<std::uint64_t> out;
    std::size_t pos = 0;
    while (pos < value.size()) {
        TW_TRY(v, read_number(value, pos));
        out.push_back(v);
    }
    return out;
}

} // namespace

CodecResult<core::Bytes> decompress_chunked(ByteSpan payload, std::uint32_t sample_size,
                                            std::uint64_t expected) {
    std::optional<std::vector<std::uint64_t>> chunk_lengths;
    std::optional<std::vector<std::uint64_t>> sizes;
    unsigned codec = 0;
    unsigned preprocessing = 0;
    std::size_t pos = 0;
    for (;;) {
        TW_TRY(key, read_number(payload, pos));
        if (key == 0) break;
        TW_TRY(length, read_number(payload, pos));
        if (length > payload.size() - pos)
            return codec_fail(fault("header entry runs past the data"));
        const ByteSpan value = payload.subspan(pos, static_cast<std::size_t>(length));
        pos += static_cast<std::size_t>(length);
        switch (key) {
        case 1: {
            TW_TRY(v, read_numbers(value));
            chunk_lengths = std::move(v);
            break;
        }
        case 2:
            if (value.empty()) return codec_fail(fault("empty codec entry"));
            codec = value[0];
            break;
        case 3: {
            TW_TRY(v, read_numbers(value));
            sizes = std::move(v);
            break;
        }
        case 4:
            if (value.empty()) return codec_fail(fault("empty preprocessing entry"));
            if (value[0] >= 2)
                return codec_fail(unsupported(fmt::format("preprocessing {}", value[0])));
            preprocessing = value[0];
            break;
        default:
            return codec_fail(unsupported(fmt::format("header entry {}", key)));
        }
    }
    if (!chunk_lengths) return codec_fail(fault("no chunk sizes in the header"));
    if (!sizes) return codec_fail(fault("no decompressed sizes in the header"));
    if (codec > 1) return codec_fail(unsupported(fmt::format("codec {}", codec)));
    const bool hilo = preprocessing == 1;
    const std::size_t count = chunk_lengths->size();
    if (hilo && sample_size != 2)
        return codec_fail(unsupported(fmt::format("HiLo split of {}-byte samples", sample_size)));
    if (hilo && count >= 2)
        return codec_fail(unsupported(fmt::format("HiLo split across {} chunks", count)));
    const std::size_t k = sizes->size();
    if (count > 0 && k != count && k != 1 && k != 2)
        return codec_fail(
            unsupported(fmt::format("{} decompressed sizes for {} chunks", k, count)));
    auto size_of = [&](std::size_t i) {
        if (k == count) return (*sizes)[i];
        if (k == 1) return (*sizes)[0];
        return i + 1 == count ? (*sizes)[1] : (*sizes)[0];
    };

    const std::uint64_t limit = expected > 0 ? expected : kUndeclaredCeiling;
    std::uint64_t declared_total = 0;
    for (std::size_t i = 0; i < count; ++i)
        declared_total = core::saturating_add(declared_total, size_of(i));
    OutputBuffer out;
    if (!out.reserve(std::min({limit, kMaxReserve, declared_total})))
        return codec_fail(out_of_memory(kCodec));

    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t clen = (*chunk_lengths)[i];
        if (clen > payload.size() - pos)
            return codec_fail(fault(fmt::format("chunk {} runs past the data", i)));
        const ByteSpan src = payload.subspan(pos, static_cast<std::size_t>(clen));
        pos += static_cast<std::size_t>(clen);
        const std::uint64_t s = size_of(i);
        const std::uint64_t room = limit > out.size() ? limit - out.size() : 0;
        if (s > room)
            return codec_fail(fault(fmt::format("chunk {} decodes past the expected size", i)));
        auto decoded = codec == 1 ? decompress_lz4(src, s) : decompress_zstd(src, s);
        if (!decoded) return codec_fail(std::move(decoded).error());
        if (decoded->size() != s)
            return codec_fail(fault(
                fmt::format("chunk {} decodes to {} bytes, expected {}", i, decoded->size(), s)));
        if (hilo) {
            if (s % 2 != 0)
                return codec_fail(fault(fmt::format("chunk {} holds half a 16-bit sample", i)));
            auto split = unpack_hilo(decoded->span());
            if (!split) return codec_fail(out_of_memory(kCodec));
            decoded = std::move(*split);
        }
        if (!out.append(decoded->data(), decoded->size())) return codec_fail(out_of_memory(kCodec));
    }
    if (expected > 0 && out.size() != expected)
        return codec_fail(CodecError::size_mismatch(out.size(), expected, kCodec));
    return std::move(out).finish();
}

} // namespace tarnwhistle::codecs::chunked

// The HDF5 LZ4 filter's chunk layout.
#include "codecs/output_buffer.hpp"
#include "codecs/payloads.hpp"
#include "core/byte_cursor.hpp"

namespace tarnwhistle::codecs {
namespace {

constexpr std::string_view kCodec = "hdf5-lz4";
constexpr std::uint64_t kLz4MaxRatio = 256;

CodecError fault(const char* what) {
    return CodecError::corrupt(kCodec, what);
}

} // namespace

CodecResult<core::Bytes> decompress_hdf5_lz4(ByteSpan payload) {
    const std::size_t n = payload.size();
    core::ByteCursor cur(payload, core::Endian::Big);
    const auto total_field = cur.read_u64();
    const auto block_field = cur.read_u32();
    if (!total_field || !block_field) return codec_fail(fault("header truncated"));
    const std::uint64_t total = *total_field;
    const std::uint64_t block_size = *block_field;
    if (total > kMaxHeaderSize) return codec_fail(fault("declared size too large"));
    if (total == 0) return core::Bytes();
    if (block_size == 0) return codec_fail(fault("block size 0"));

    // The total comes from the header: reserve no more than the payload can expand to (a
    // shorter payload fails below on its missing blocks).
    OutputBuffer out;
    std::uint64_t bound = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(n), kLz4MaxRatio, &bound))
        bound = UINT64_MAX;
    if (!out.reserve(std::min(total, bound))) return codec_fail(out_of_memory(kCodec));

    while (out.size() < total) {
        const auto len_field = cur.read_u32();
        if (!len_field) return codec_fail(fault("block header truncated"));
        const std::uint64_t len = *len_field;
        const auto bytes = cur.read_bytes(static_cast<std::size_t>(len));
        if (!bytes) return codec_fail(fault("block runs past the chunk"));
        const std::uint64_t want = std::min(total - out.size(), block_size);
        const ByteSpan block = *bytes;
        if (len == want) {
            if (!out.append(block.data(), block.size())) return codec_fail(out_of_memory(kCodec));
            continue;
        }
        // The block size comes from the header: make room only for what this block can expand
        // to, so a few bytes cannot claim gigabytes.
        const std::uint64_t room = std::min(want, len * kLz4MaxRatio);
        if (!out.ensure(room)) return codec_fail(out_of_memory(kCodec));
        auto got =
            decompress_lz4_into(block, std::span<std::uint8_t>(out.data() + out.size(),
                                                               static_cast<std::size_t>(room)));
        if (!got) return codec_fail(std::move(got).error());
        out.set_size(out.size() + *got);
    }
    return std::move(out).finish();
}

std::optional<core::Bytes> unpack_hilo(ByteSpan data) {
    auto out = core::Bytes::zeroed(data.size());
    if (!out) return std::nullopt;
    const std::size_t h = data.size() / 2;
    std::uint8_t* d = out->data();
    for (std::size_t i = 0; i < h; ++i) {
        d[2 * i] = data[i];
        d[2 * i + 1] = data[h + i];
    }
    if (data.size() % 2 != 0) d[data.size() - 1] = data[data.size() - 1];
    return out;
}

} // namespace tarnwhistle::codecs

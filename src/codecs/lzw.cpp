// TIFF LZW: MSB-first codes of 9 to 12 bits, Clear 256, EndOfInformation 257, and the code width
// growing one code early (at 511, 1023 and 2047).
//
// Every table entry past the literals is a run of bytes already in the output (the previous
// string plus the first byte of the next one lies there contiguously), so the table holds only
// (offset, length) pairs. It lives in a per-thread 64 KiB scratch buffer reused by every call.
#include <memory>

#include "codecs/byte_codecs.hpp"
#include "codecs/output_buffer.hpp"

namespace tarnwhistle::codecs {
namespace {

constexpr std::string_view kCodec = "lzw";
constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;
constexpr std::uint32_t kFirstFree = 258;
constexpr std::uint32_t kTableSize = 4096;
constexpr std::size_t kScratchBytes = 65536;
constexpr std::uint64_t kLzwMaxRatio = 4096; // one code stands for at most 4096 bytes

struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
};
static_assert(sizeof(Entry) * kTableSize <= kScratchBytes);

// The thread's scratch, zero-filled on first use, freed when the thread ends.
Entry* thread_scratch() {
    thread_local std::unique_ptr<std::uint8_t[]> scratch;
    if (!scratch) scratch = std::make_unique<std::uint8_t[]>(kScratchBytes);
    return reinterpret_cast<Entry*>(scratch.get());
}

enum class Mode { Exact, UpTo };

[[nodiscard]] CodecResult<core::Bytes> lzw_decode(ByteSpan data, std::uint64_t declared,
                                                  Mode mode) {
    // Exact: fail when the output would pass `limit`; UpTo: stop there.
    const std::uint64_t limit = mode == Mode::UpTo ? std::min(declared, kUndeclaredCeiling)
                                : declared > 0     ? declared + 1
                                                   : kUndeclaredCeiling;
    OutputBuffer out;
    if (declared > 0 && !out.reserve(reservation(declared, data.size(), kLzwMaxRatio)))
        return codec_fail(out_of_memory(kCodec));
    Entry* table = thread_scratch();

    const std::uint8_t* in = data.data();
    const std::size_t n = data.size();
    std::size_t ip = 0;
    std::uint64_t bits = 0; // next bit at the top of the valid bits
    unsigned nbits = 0;
    unsigned width = 9;
    std::uint32_t next = kFirstFree;
    bool have_prev = false;
    std::uint32_t prev_offset = 0;
    std::uint32_t prev_length = 0;
    bool ended = false;

    for (;;) {
        while (nbits < width && ip < n) {
            bits = (bits << 8) | in[ip++];
            nbits += 8;
        }
        if (nbits < width) break; // input ends without EndOfInformation
        nbits -= width;
        const std::uint32_t code = static_cast<std::uint32_t>(bits >> nbits) & ((1u << width) - 1);
        if (code == kClear) {
            width = 9;
            next = kFirstFree;
            have_prev = false;
            continue;
        }
        if (code == kEnd) {
            ended = true;
            break;
        }
        const std::size_t pos = out.size();
        std::uint32_t length;
        if (code < 256) {
            length = 1;
        } else if (code < next && have_prev) {
            length = table[code].length;
        } else if (code == next && have_prev) {
            length = prev_length + 1; // the previous string and its own first byte
        } else {
            return codec_fail(CodecError::corrupt(kCodec, "InvalidCode"));
        }
        if (pos + length > limit) {
            if (mode == Mode::Exact)
                return codec_fail(
                    CodecError::corrupt(kCodec, "decoded data exceeds the declared size"));
            length = static_cast<std::uint32_t>(limit - pos);
            ended = true;
        }
        if (!out.ensure(length)) return codec_fail(out_of_memory(kCodec));
        std::uint8_t* d = out.data();
        if (code < 256) {
            if (length != 0) d[pos] = static_cast<std::uint8_t>(code);
        } else {
            // Byte by byte: for code == next the source overlaps the bytes being written.
            const std::uint32_t from = code == next ? prev_offset : table[code].offset;
            for (std::uint32_t i = 0; i < length; ++i)
                d[pos + i] = d[from + i];
        }
        out.set_size(pos + length);
        if (ended) break;
        if (have_prev && next < kTableSize) {
            table[next] = Entry{prev_offset, prev_length + 1};
            ++next;
            if (next + 1 == (1u << width) && width < 12) ++width;
        }
        have_prev = true;
        prev_offset = static_cast<std::uint32_t>(pos);
        prev_length = length;
    }
    if (!ended && out.size() == 0)
        return codec_fail(CodecError::corrupt(kCodec, "No more data but no end marker detected"));
    if (mode == Mode::Exact &&
        ((declared > 0 && out.size() != declared) || out.size() >= kUndeclaredCeiling))
        return codec_fail(CodecError::size_mismatch(out.size(), declared, kCodec));
    return std::move(out).finish();
}

} // namespace

CodecResult<core::Bytes> decompress_lzw(ByteSpan data, std::uint64_t declared) {
    return lzw_decode(data, declared, Mode::Exact);
}

CodecResult<core::Bytes> decompress_lzw_upto(ByteSpan data, std::uint64_t stop_at) {
    return lzw_decode(data, stop_at == 0 ? kUndeclaredCeiling : stop_at, Mode::UpTo);
}

} // namespace tarnwhistle::codecs

#include "core/deflate/inflate.hpp"

#include <algorithm>
#include <climits>

#include <libdeflate.h>
#include <zlib.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::core::deflate {
namespace {

constexpr std::size_t kChunk = UINT_MAX; // zlib counts in unsigned int

// Feeds zlib the next 32-bit window of input once it has taken the last one.
void refill_input(z_stream& z, std::span<const std::uint8_t> in, std::size_t& in_pos) {
    if (z.avail_in == 0 && in_pos < in.size()) {
        const std::size_t n = std::min(kChunk, in.size() - in_pos);
        z.next_in = const_cast<Bytef*>(in.data() + in_pos);
        z.avail_in = static_cast<uInt>(n);
        in_pos += n;
    }
}

// Feeds zlib's 32-bit windows from 64-bit spans.
void refill(z_stream& z, std::span<const std::uint8_t> in, std::size_t& in_pos,
            std::span<std::uint8_t> out, std::size_t& out_pos) {
    refill_input(z, in, in_pos);
    if (z.avail_out == 0 && out_pos < out.size()) {
        const std::size_t n = std::min(kChunk, out.size() - out_pos);
        z.next_out = out.data() + out_pos;
        z.avail_out = static_cast<uInt>(n);
        out_pos += n;
    }
}

// After the buffer filled: does the stream have more output, end, or fail?
InflateStopKind probe_after_full(z_stream& z, std::span<const std::uint8_t> in,
                                 std::size_t& in_pos) {
    std::uint8_t scratch = 0;
    for (;;) {
        refill_input(z, in, in_pos);
        z.next_out = &scratch;
        z.avail_out = 1;
        const uInt before_in = z.avail_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (z.avail_out == 0) return InflateStopKind::OutputFull;
        if (rc == Z_STREAM_END) return InflateStopKind::End;
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR)
            return InflateStopKind::Invalid;
        if (z.avail_in == before_in && in_pos >= in.size()) return InflateStopKind::InputEnded;
    }
}

// One libdeflate decompressor per thread: it is a few KiB of tables, reused by every chunk the
// thread decodes.
struct DecompressorSlot {
    libdeflate_decompressor* decompressor = nullptr;
    ~DecompressorSlot() {
        if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
    }
};

libdeflate_decompressor* thread_decompressor() {
    thread_local DecompressorSlot slot;
    if (slot.decompressor == nullptr) slot.decompressor = libdeflate_alloc_decompressor();
    return slot.decompressor;
}

int window_bits(WrapperKind wrapper) {
    return wrapper == WrapperKind::Raw ? -MAX_WBITS : MAX_WBITS;
}

} // namespace

std::uint64_t max_inflated_size(std::uint64_t compressed) {
    return checked_mul<std::uint64_t>(compressed, 1032).value_or(UINT64_MAX);
}

const char* inflate_message(InflateStopKind stop) {
    switch (stop) {
    case InflateStopKind::OutputFull:
        return "Output size exceeded the specified limit";
    case InflateStopKind::InputEnded:
        return "Truncated input stream";
    case InflateStopKind::Invalid:
        return "Invalid input data";
    case InflateStopKind::End:
        break;
    }
    return "";
}

FastOutcome inflate_fast_only(WrapperKind wrapper, std::span<const std::uint8_t> in,
                              std::span<std::uint8_t> out) {
    libdeflate_decompressor* d = thread_decompressor();
    if (d == nullptr) return {};
    std::size_t used_in = 0, produced = 0;
    const libdeflate_result rc =
        wrapper == WrapperKind::Raw
            ? libdeflate_deflate_decompress_ex(d, in.data(), in.size(), out.data(), out.size(),
                                               &used_in, &produced)
            : libdeflate_zlib_decompress_ex(d, in.data(), in.size(), out.data(), out.size(),
                                            &used_in, &produced);
    if (rc != LIBDEFLATE_SUCCESS) return {};
    return {true, produced};
}

InflateOutcome inflate_whole(WrapperKind wrapper, std::span<const std::uint8_t> in,
                             std::span<std::uint8_t> out) {
    // libdeflate answers only "complete" or "not": a stream that fills the buffer early, is cut
    // short or breaks is decoded again by zlib, which tells those apart and reports how far it
    // got; streams like that are rare, so the second pass costs nothing in practice.
    if (const FastOutcome fast = inflate_fast_only(wrapper, in, out); fast.complete)
        return {fast.produced, InflateStopKind::End};
    return inflate_prefix(wrapper, in, out);
}

InflateOutcome inflate_prefix(WrapperKind wrapper, std::span<const std::uint8_t> in,
                              std::span<std::uint8_t> out) {
    z_stream z{};
    if (inflateInit2(&z, window_bits(wrapper)) != Z_OK) return {0, InflateStopKind::Invalid};
    std::size_t in_pos = 0, out_pos = 0;
    InflateOutcome outcome;
    for (;;) {
        refill(z, in, in_pos, out, out_pos);
        if (z.avail_out == 0) { // the whole buffer is written
            outcome.produced = out.size();
            outcome.stop = probe_after_full(z, in, in_pos);
            inflateEnd(&z);
            return outcome;
        }
        const uInt before_in = z.avail_in, before_out = z.avail_out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            outcome.stop = InflateStopKind::End;
            break;
        }
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR) {
            outcome.stop = InflateStopKind::Invalid;
            break;
        }
        // With room left for output, zlib stops only when it wants more input.
        const bool stalled = z.avail_in == before_in && z.avail_out == before_out;
        const bool input_done = z.avail_in == 0 && in_pos >= in.size();
        if (z.avail_out != 0 && (input_done || stalled)) {
            outcome.stop = InflateStopKind::InputEnded;
            break;
        }
    }
    outcome.produced = out_pos - z.avail_out;
    inflateEnd(&z);
    return outcome;
}

} // namespace tarnwhistle::core::deflate

// Deflate streams, raw and zlib-wrapped, through libdeflate and through zlib: whenever libdeflate
// decodes a stream completely, zlib must agree byte for byte, and the public decoders must answer
// the same whichever of the two ran.

#include <cstring>

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/general.hpp"
#include "core/deflate/inflate.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
namespace deflate = tarnwhistle::core::deflate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto room = in.ConsumeIntegralInRange<std::size_t>(0, 1 << 20);
    const auto wrapper = in.ConsumeBool() ? deflate::WrapperKind::Zlib : deflate::WrapperKind::Raw;
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());

    auto fast_out = core::Bytes::zeroed(room);
    auto slow_out = core::Bytes::zeroed(room);
    if (!fast_out || !slow_out) return 0;
    const deflate::FastOutcome fast =
        deflate::inflate_fast_only(wrapper, payload.span(), fast_out->span());
    const deflate::InflateOutcome slow =
        deflate::inflate_prefix(wrapper, payload.span(), slow_out->span());
    if (fast.complete) {
        if (slow.stop != deflate::InflateStopKind::End || slow.produced != fast.produced)
            __builtin_trap();
        if (fast.produced != 0 &&
            std::memcmp(fast_out->data(), slow_out->data(), fast.produced) != 0)
            __builtin_trap();
    }
    // The combined decoder answers exactly what zlib alone answers.
    auto whole_out = core::Bytes::zeroed(room);
    if (!whole_out) return 0;
    const deflate::InflateOutcome whole =
        deflate::inflate_whole(wrapper, payload.span(), whole_out->span());
    if (whole.stop != slow.stop || whole.produced != slow.produced) __builtin_trap();
    if (whole.produced != 0 &&
        std::memcmp(whole_out->data(), slow_out->data(), whole.produced) != 0)
        __builtin_trap();
    if (wrapper == deflate::WrapperKind::Zlib) {
        auto r = codecs::decompress_zlib(payload.span(), room);
        if (r && room != 0 && r->size() > room) __builtin_trap();
    }
    return 0;
}

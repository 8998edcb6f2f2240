// Deflate streams, raw and zlib-wrapped, through libdeflate and through zlib. Whatever zlib decodes
// to its end libdeflate decodes alike; whatever libdeflate decodes, zlib decodes alike or refuses
// as invalid (libdeflate tolerates a few malformed code-length tables zlib refuses; zlib-wrapped
// streams are still held to their checksum). The combined decoder answers libdeflate's complete
// decodes and zlib's answer otherwise.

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
    const bool slow_complete = slow.stop == deflate::InflateStopKind::End;
    if (slow_complete && !fast.complete) __builtin_trap();
    if (fast.complete && slow_complete) {
        if (slow.produced != fast.produced) __builtin_trap();
        if (fast.produced != 0 &&
            std::memcmp(fast_out->data(), slow_out->data(), fast.produced) != 0)
            __builtin_trap();
    }
    if (fast.complete && !slow_complete && slow.stop != deflate::InflateStopKind::Invalid)
        __builtin_trap();
    auto whole_out = core::Bytes::zeroed(room);
    if (!whole_out) return 0;
    const deflate::InflateOutcome whole =
        deflate::inflate_whole(wrapper, payload.span(), whole_out->span());
    const deflate::InflateOutcome expected =
        fast.complete ? deflate::InflateOutcome{fast.produced, deflate::InflateStopKind::End}
                      : slow;
    const std::uint8_t* expected_bytes = fast.complete ? fast_out->data() : slow_out->data();
    if (whole.stop != expected.stop || whole.produced != expected.produced) __builtin_trap();
    if (whole.produced != 0 && std::memcmp(whole_out->data(), expected_bytes, whole.produced) != 0)
        __builtin_trap();
    if (wrapper == deflate::WrapperKind::Zlib) {
        auto r = codecs::decompress_zlib(payload.span(), room);
        if (r && room != 0 && r->size() > room) __builtin_trap();
    }
    return 0;
}

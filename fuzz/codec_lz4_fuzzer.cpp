// Raw LZ4 blocks, into a new buffer and into a caller's one. Whatever liblz4 decodes, our own
// decoder (which words the errors of the blocks liblz4 refuses) decodes alike.
#include <cstring>

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/general.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto expected = in.ConsumeIntegralInRange<std::size_t>(0, 1 << 20);
    const bool into = in.ConsumeBool();
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    if (into) {
        auto out = core::Bytes::zeroed(expected);
        if (!out) return 0;
        auto n = decompress_lz4_into(payload.span(), out->span());
        if (n && *n > expected) __builtin_trap();
        auto own_out = core::Bytes::zeroed(expected);
        if (!own_out) return 0;
        auto own = detail::decompress_lz4_own(payload.span(), own_out->span());
        if (n && (!own || *own != *n || (*n != 0 && std::memcmp(out->data(), own_out->data(), *n))))
            __builtin_trap();
    } else {
        auto out = decompress_lz4(payload.span(), expected);
        if (out && out->size() > expected) __builtin_trap();
    }
    return 0;
}

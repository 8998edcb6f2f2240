// PackBits with and without an expected size.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/byte_codecs.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto expected = in.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 20);
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    auto out = decode_packbits(payload.span(), expected);
    if (out && expected > 0 && out->size() > expected) __builtin_trap();
    return 0;
}

// Raw LZMA2 streams with an exact expected size or none.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/lzma2.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto expected = in.ConsumeIntegralInRange<std::uint64_t>(0, 4 << 20);
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    auto out = lzma::decompress_lzma2(payload.span(), expected);
    if (!out) return 0;
    if (expected > 0 && out->data.size() != expected) __builtin_trap();
    if (out->consumed > payload.size()) __builtin_trap();
    return 0;
}

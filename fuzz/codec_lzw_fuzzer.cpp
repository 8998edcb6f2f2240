// TIFF LZW: exact-size, undeclared-size and stop-early decoding.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/byte_codecs.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto declared = in.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 20);
    const bool upto = in.ConsumeBool();
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    auto out = upto ? decompress_lzw_upto(payload.span(), declared + 1)
                    : decompress_lzw(payload.span(), declared);
    if (out && upto && out->size() > declared + 1) __builtin_trap();
    if (out && !upto && declared > 0 && out->size() != declared) __builtin_trap();
    return 0;
}

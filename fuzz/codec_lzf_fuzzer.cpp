// LZF with a declared bound or none.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/byte_codecs.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto declared = in.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 20);
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    auto out = decompress_lzf(payload.span(), declared);
    if (out && declared > 0 && out->size() > declared) __builtin_trap();
    return 0;
}

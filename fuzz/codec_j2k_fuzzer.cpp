// JPEG 2000 codestreams and JP2 files through OpenJPEG.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/image.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    auto out = j2k::decode_j2k(payload.span(), 16 << 20);
    if (out && out->data.size() > (16u << 20)) __builtin_trap();
    return 0;
}

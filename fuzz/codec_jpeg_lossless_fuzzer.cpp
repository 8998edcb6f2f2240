// Our lossless (SOF3) JPEG decoder.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/jpeg.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

// The decoder stops where the coded data ends, so a few bytes cannot make it work through a whole
// image of this size.
constexpr std::uint64_t kLimit = 16 << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto ycbcr_choice = in.ConsumeIntegralInRange<int>(0, 2);
    const Ycbcr ycbcr = ycbcr_choice == 0 ? Ycbcr{} : Ycbcr{ycbcr_choice == 1};
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    auto out = jpeg12::decode_lossless(payload.span(), ycbcr, kLimit);
    if (out && out->data.size() > kLimit) __builtin_trap();
    return 0;
}

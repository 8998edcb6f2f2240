// Our sequential DCT decoder for 8- and 12-bit JPEG, and the header reader.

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
    if (auto header = jpeg12::read_jpeg_header(payload.span(), std::nullopt))
        (void)jpeg12::header_says_ycbcr(*header);
    auto out = jpeg12::decode_12bit(payload.span(), ycbcr, kLimit);
    if (out && out->data.size() > kLimit) __builtin_trap();
    return 0;
}

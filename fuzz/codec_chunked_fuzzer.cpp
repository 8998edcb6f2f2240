// The chunked subblock payload: its key-length-value header, Zstandard or LZ4 chunks, HiLo.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/payloads.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto sample_size = in.ConsumeIntegralInRange<std::uint32_t>(0, 8);
    const auto expected = in.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 20);
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    (void)chunked::decompress_chunked(payload.span(), sample_size, expected);
    return 0;
}

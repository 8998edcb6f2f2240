// Blosc 1 chunks (BloscLZ, LZ4, Snappy, zlib and Zstandard splits, both shuffles), and the BloscLZ
// and Snappy block decoders on their own.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/blosc.hpp"
#include <vector>

#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto out_size = in.ConsumeIntegralInRange<std::size_t>(0, 1 << 16);
    const auto which = in.ConsumeIntegralInRange<int>(0, 2);
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    if (which == 0) {
        (void)blosc::decompress_blosc(payload.span());
        return 0;
    }
    std::vector<std::uint8_t> out(out_size);
    auto n = which == 1 ? blosc::decompress_blosclz(payload.span(), out)
                        : blosc::decompress_snappy(payload.span(), out);
    if (n && *n > out.size()) __builtin_trap();
    return 0;
}

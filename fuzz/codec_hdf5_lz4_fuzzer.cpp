// Chunks of the HDF5 LZ4 filter, and the HiLo byte split.

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/payloads.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool hilo = in.ConsumeBool();
    const auto payload = fuzz::copy_bytes(in.ConsumeRemainingBytes<std::uint8_t>());
    if (hilo) {
        auto out = unpack_hilo(payload.span());
        if (out && out->size() != payload.size()) __builtin_trap();
        return 0;
    }
    (void)decompress_hdf5_lz4(payload.span());
    return 0;
}

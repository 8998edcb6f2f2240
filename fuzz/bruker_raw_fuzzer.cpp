// Bruker RAW files: both layouts' headers, range and record walks, and the scans built from them.

#include "fuzz_support.hpp"
#include "xrd/raw.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)xrd::raw::parse(fuzz::as_span(data, size));
    return 0;
}

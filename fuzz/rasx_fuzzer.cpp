// Rigaku RASX archives: profile ordering, conditions pairing and parsing, profile rows.

#include "fuzz_support.hpp"
#include "xrd/rigaku.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = fuzz::mem_source("fuzz.rasx", fuzz::as_span(data, size));
    auto archive = core::zip::ZipArchive::parse(source, "fuzz.rasx", "rigaku-rasx", 4 << 20);
    if (!archive) return 0;
    (void)xrd::rigaku::parse_rasx(*archive);
    return 0;
}

// Rotor-Gene run files: the XML document and the run, samples, groups, profile and readings
// built from it.

#include "fuzz_support.hpp"
#include "qpcr/rex.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)qpcr::dataset::read_rex(fuzz::as_text(data, size));
    return 0;
}

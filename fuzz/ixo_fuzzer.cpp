// LightCycler 480 experiment files: the object stream, the nested acquisition store, the sample
// information and the vendor analysis.

#include "fuzz_support.hpp"
#include "qpcr/ixo.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)qpcr::ixo::read_ixo(fuzz::as_span(data, size));
    (void)qpcr::ixo::read_acquisition_store(fuzz::as_text(data, size), 4);
    return 0;
}

// XRDML documents: the whole parse into scans and the data set contents built from them.

#include "fuzz_support.hpp"
#include "xrd/xrdml.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::as_text(data, size));
    (void)xrd::xrdml::parse_number_list(text);
    (void)xrd::xrdml::parse(text);
    return 0;
}

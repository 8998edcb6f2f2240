// Bruker BRML archives: the container description, raw-data members, data views and Datum rows.

#include <algorithm>

#include "fuzz_support.hpp"
#include "xrd/brml.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)xrd::brml::parse_datum(fuzz::as_text(data, std::min<std::size_t>(size, 256)));
    auto source = fuzz::mem_source("fuzz.brml", fuzz::as_span(data, size));
    auto archive = core::zip::ZipArchive::parse(source, "fuzz.brml", "bruker-brml", 4 << 20);
    if (!archive) return 0;
    (void)xrd::brml::parse_archive(*archive);
    return 0;
}

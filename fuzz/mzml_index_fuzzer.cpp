// The offset index of indexed mzML, read at offset 0 of the input, and its entries checked
// against the same bytes.

#include <map>

#include "fuzz_support.hpp"
#include "mzml/document.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto source = fuzz::mem_source("run.mzML", fuzz::as_span(data, size));
    (void)mzml::scan::find_tail_offset(*source, size, "indexListOffset");
    auto index = mzml::scan::read_offset_index(source, 0, "idRef", "mzml");
    if (!index) return 0;
    for (const auto& group : index->groups)
        (void)mzml::scan::verify_index(source, group.entries, "spectrum", "id", true);
    return 0;
}

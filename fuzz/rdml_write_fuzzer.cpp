// The RDML writer on every document the RDML reader makes of the input: the written text must
// always parse again as RDML, whatever names, numbers and controls the input held.

#include <cstdlib>
#include <string_view>

#include "fuzz_support.hpp"
#include "qpcr/rdml.hpp"
#include "qpcr/rdml_write.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = qpcr::rdml::read_rdml(text);
    if (!document) return 0;
    std::vector<std::string> notes;
    auto written = qpcr::rdml_write::write_rdml(*document, notes);
    if (!written) return 0; // refused (two reactions at one position cannot be written)
    (void)qpcr::rdml_write::count_document(document->runs);
    if (!qpcr::rdml::read_rdml(*written)) std::abort();
    return 0;
}

// The tool-request readers (batch, summary, link) and the scan filter reader over one text.

#include "fuzz_support.hpp"
#include "lib/json/requests/scan_filter_reader.hpp"
#include "lib/json/requests/tool_args_reader.hpp"

using namespace tarnwhistle;
namespace requests = tarnwhistle::native::json;

namespace {

template <class R> void note(const R& r) {
    if (!r) (void)requests::bad_request_message(r.error());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto owned = fuzz::copy_bytes(fuzz::as_span(data, size));
    const auto text = fuzz::as_text(owned.data(), owned.size());

    note(requests::read_batch_tool_args(text));
    note(requests::read_summarize_tool_args(text));
    auto link = requests::read_link_tool_args(text);
    note(link);
    if (link) (void)requests::min_confidence_of(*link);
    auto filter = requests::read_scan_filter(text);
    if (!filter) (void)requests::scan_filter_fault_message(filter.error());
    return 0;
}

// ABF files as the open path reads them: the ABF 1 or ABF 2 header and sections, the sweep
// layout and command plan, then info, vendor tree, entries, check, and sample reads of the first
// and last sweep of both traces; the sniff over the same head.

#include <algorithm>
#include <map>

#include "abf/dataset.hpp"
#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const auto format = abf::dataset::abf_format();
    (void)format->sniff(input.first(std::min<std::size_t>(size, 65'536)), "x.abf");
    const std::string name = "x.abf";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    auto opened = format->open({name, fs});
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.check();
    (void)ds.entries();
    (void)ds.vendor();
    (void)ds.assurance();
    auto info = ds.info();
    if (!info) return 0;
    for (const auto& trace : info->traces) {
        if (trace.sweep_count == 0) continue;
        (void)ds.read_trace(trace.index, 0, 0, 4096);
        (void)ds.read_trace(trace.index, trace.sweep_count - 1, trace.sample_count / 2, 64);
    }
    return 0;
}

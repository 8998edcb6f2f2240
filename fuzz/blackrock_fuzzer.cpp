// Blackrock NSx and NEV files: the header parse, the packet scan (PTP probe included), then
// info, vendor tree (every NEV packet), entries, check, table rows and samples of the first and
// last sweep.

#include <algorithm>
#include <map>

#include "blackrock/dataset.hpp"
#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const auto format = blackrock::dataset::blackrock_format();
    const std::string name = "x.ns5";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    (void)format->detect(input.first(std::min<std::size_t>(size, 65'536)), {name, fs});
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
        (void)ds.read_trace(0, 0, 0, 4096);
        (void)ds.read_trace(0, trace.sweep_count - 1, 0, 64);
    }
    for (const auto& table : info->tables) {
        (void)ds.read_table(table.index, 0, 512);
    }
    return 0;
}

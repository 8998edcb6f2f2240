// Axon Text Files: detection, the parse of the header records, titles and row index, then info,
// check (every row) and a window of samples of each sweep.

#include <algorithm>
#include <map>

#include "abf/atf.hpp"
#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    (void)abf::atf::detect(input.first(std::min<std::size_t>(size, 65'536)), "x.atf");
    const std::string name = "x.atf";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    auto opened = abf::atf::atf_format()->open({name, fs});
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.check();
    (void)ds.entries();
    (void)ds.vendor();
    (void)ds.assurance();
    auto info = ds.info();
    if (!info) return 0;
    for (std::uint32_t sweep = 0; sweep < std::min<std::uint32_t>(info->traces[0].sweep_count, 4);
         ++sweep) {
        (void)ds.read_trace(0, sweep, 0, 256);
    }
    return 0;
}

// Thermo .raw files as the open reads them (file header, sequence row, info block, run header,
// instrument id, error log, segment/event table, scan index and events), then the summary,
// check, listing and the first spectra both ways.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"
#include "thermo/dataset.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const auto format = thermo::dataset::thermo_raw_format();
    (void)format->sniff(input.first(std::min<std::size_t>(size, 65'536)), "x.raw");
    const std::string name = "x.raw";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    auto opened = format->open({name, fs});
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.info();
    (void)ds.check();
    (void)ds.entries();
    (void)ds.vendor();
    (void)ds.assurance();
    (void)ds.scans(0, 0, [](const core::ScanHeader&) { return true; });
    for (std::uint64_t i = 0; i < 4; ++i) {
        (void)ds.read_spectrum(0, i, false);
        (void)ds.read_spectrum(0, i, true);
    }
    return 0;
}

// mzML documents as the mzml open reads them (plain or gzip, chosen by the bytes): the index or
// the scan, every spectrum, scan header and chromatogram, the checks and the summaries.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"
#include "mzml/format.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    (void)mzml::detect(input.first(std::min<std::size_t>(size, 65'536)), "run.mzML");
    const std::string name = "run.mzML";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    auto opened = mzml::open({name, fs});
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.check();
    (void)ds.check_structure();
    (void)ds.entries();
    (void)ds.vendor();
    (void)ds.experiment_facts();
    (void)ds.assurance();
    (void)ds.scans(0, 0, [](const core::ScanHeader&) { return true; });
    auto info = ds.info();
    if (!info) return 0;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(info->spectra[0].scan_count, 64); ++i)
        (void)ds.read_spectrum(0, i, false);
    for (const auto& trace : info->traces)
        (void)ds.read_trace(trace.index, 0, 0, 4096);
    return 0;
}

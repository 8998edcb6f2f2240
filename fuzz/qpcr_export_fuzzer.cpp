// qPCR results exports as the open path reads them: text or a workbook (chosen by the bytes), both
// dialects, the data set's tables and traces; the detections see the same bytes as a head.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"
#include "qpcr/dataset.hpp"
#include "qpcr/formats.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const auto head = input.first(std::min<std::size_t>(size, 65'536));
    const std::string name = "results.xlsx";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    (void)qpcr::dataset::detect_results_export(head, "results.csv");
    (void)qpcr::dataset::detect_results_workbook(head, {name, fs});
    auto opened = qpcr::dataset::open_dataset({name, fs}, "qpcr-results-export");
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.check();
    auto info = ds.info();
    if (!info) return 0;
    for (const auto& table : info->tables)
        (void)ds.read_table(table.index, 0, 4096);
    for (const auto& trace : info->traces)
        (void)ds.read_trace(trace.index, 0, 0, 4096);
    return 0;
}

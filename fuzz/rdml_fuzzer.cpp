// RDML files as the qPCR open path reads them: plain XML or a zip archive (chosen by the bytes),
// the document, its indexes, and every table, trace, check and assurance of the data set. The
// qPCR detections see the same bytes as a head.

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
    for (const auto& format : qpcr::dataset::qpcr_formats())
        (void)format->sniff(head, "run.rdml");

    const std::string name = "run.rdml";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    auto opened = qpcr::dataset::open_dataset({name, fs}, "rdml");
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.check();
    (void)ds.entries();
    (void)ds.vendor();
    (void)ds.experiment_facts();
    (void)ds.assurance();
    auto info = ds.info();
    if (!info) return 0;
    for (const auto& table : info->tables)
        (void)ds.read_table(table.index, 0, 4096);
    for (const auto& trace : info->traces)
        (void)ds.read_trace(trace.index, 0, 0, 4096);
    return 0;
}

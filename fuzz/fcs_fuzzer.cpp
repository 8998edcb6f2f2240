// FCS files as the open path reads them: the HEADER, TEXT and segment parse of every data set of
// the chain, then every table window, the entries, vendor tree, check with its CRC fields, and
// the sniff over the same head.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "fcs/dataset.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const auto format = fcs::dataset::fcs_format();
    (void)format->sniff(input.first(std::min<std::size_t>(size, 65'536)), "x.fcs");

    const std::string name = "x.fcs";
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
    for (const auto& table : info->tables) {
        (void)ds.read_table(table.index, 0, 4096);
        (void)ds.read_table(table.index, table.row_count / 2, 3);
        (void)ds.read_table_block(table.index, 0, 4096);
    }
    return 0;
}

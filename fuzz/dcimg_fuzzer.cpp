// DCIMG files as the open path reads them: header, session blocks and footer tables, then the
// summary, listing, check with its counter walk, plane metadata and every frame that reads.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "dcimg/dataset.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const auto format = dcimg::dataset::dcimg_format();
    (void)format->sniff(input.first(std::min<std::size_t>(size, 65'536)), "x.dcimg");
    const std::string name = "x.dcimg";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    auto opened = format->open({name, fs});
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.check();
    (void)ds.entries();
    (void)ds.vendor();
    (void)ds.assurance();
    (void)ds.plane_metadata(0, true, 64);
    auto info = ds.info();
    if (!info || info->images.empty()) return 0;
    const std::uint32_t frames = std::min<std::uint32_t>(info->images[0].size_t, 8);
    for (std::uint32_t t = 0; t < frames; ++t)
        (void)ds.read_plane(0, {0, 0, t});
    return 0;
}

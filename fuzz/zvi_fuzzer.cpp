// ZVI files as the open path reads them: the compound file, tag streams, raw-image headers and
// images, then the summary, listing, check, per-plane metadata, thumbnail and a few planes.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"
#include "zvi/dataset.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const auto format = zvi::dataset::zvi_format();
    (void)format->sniff(input.first(std::min<std::size_t>(size, 65'536)), "x.zvi");
    const std::string name = "x.zvi";
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, fuzz::mem_source(name, input)}});
    auto opened = format->open({name, fs});
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.check();
    (void)ds.entries();
    (void)ds.vendor();
    (void)ds.assurance();
    (void)ds.plane_metadata(0, true, 16);
    (void)ds.read_attachment(0);
    auto info = ds.info();
    if (!info) return 0;
    for (std::uint32_t i = 0; i < info->images.size() && i < 2; ++i)
        (void)ds.read_plane(i, {0, 0, 0});
    return 0;
}

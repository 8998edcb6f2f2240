// imzML documents with their .ibd companion: the first four bytes (little-endian) give the
// document's length, the document follows and the rest of the input is the companion. Open,
// every pixel's arrays from the companion, the run header and the check.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"
#include "mzml/format.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto input = fuzz::as_span(data, size);
    const std::size_t stated =
        data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::size_t>(data[3]) << 24;
    const auto document = input.subspan(4, std::min(stated, size - 4));
    const auto companion = input.subspan(4 + document.size());
    (void)mzml::detect_imzml(document, "img.imzML");
    auto fs = std::make_shared<core::MemFs>(std::map<std::string, core::SourcePtr>{
        {"img.imzML", fuzz::mem_source("img.imzML", document)},
        {"img.ibd", fuzz::mem_source("img.ibd", companion)}});
    auto opened = mzml::open_imzml({"img.imzML", fs});
    if (!opened) return 0;
    const auto& ds = **opened;
    (void)ds.check();
    (void)ds.vendor();
    auto info = ds.info();
    if (!info) return 0;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(info->spectra[0].scan_count, 64); ++i)
        (void)ds.read_spectrum(0, i, false);
    return 0;
}

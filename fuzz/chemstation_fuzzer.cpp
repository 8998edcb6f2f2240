// ChemStation signal files: the header parse, the body decoders, the record walk and every read
// of the opened data set, over the input as one file of an in-memory file system. The first byte
// picks the name, so .ch, .uv and .ms inputs all reach the open.

#include <algorithm>
#include <map>

#include "chrom/chemstation_body.hpp"
#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_header.hpp"
#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::as_span(data, size);
    (void)chrom::chemstation_header::sniff_version(bytes);
    if (auto header = chrom::chemstation_header::parse(bytes)) {
        (void)chrom::chemstation_header::vendor_tree(*header);
    }
    (void)chrom::chemstation_header::decode_delta_records(bytes);
    (void)chrom::chemstation_header::decode_second_difference(bytes, size % 2 == 0);

    static constexpr const char* kNames[] = {"f.ch", "f.uv", "f.ms"};
    const std::string name = kNames[size == 0 ? 0 : data[size - 1] % 3];
    std::map<std::string, core::SourcePtr> files{{name, fuzz::mem_source(name, bytes)}};
    const auto fs = std::make_shared<core::MemFs>(files);
    auto dataset = chrom::ChemStationDataset::open(core::OpenRequest{name, fs});
    if (!dataset) return 0;
    const auto& d = **dataset;
    (void)d.info();
    (void)d.vendor();
    (void)d.entries();
    (void)d.check();
    const auto traces = d.trace_files().size();
    for (std::uint32_t t = 0; t < traces; ++t)
        (void)d.read_trace(t, 0, 0, 64);
    (void)d.scans(0, 0, [](const core::ScanHeader&) { return true; });
    for (std::uint64_t i = 0; i < 8; ++i)
        (void)d.read_spectrum_as_stored(0, i);
    return 0;
}

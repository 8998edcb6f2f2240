// ChemStation vendor reports and method texts: the text decoders and every report parser on the
// input, then a data folder in memory that holds the input as Result.xml, RESULTS.CSV and
// acqmeth.txt beside a small signal, so the vendor_peaks table and the check compare the parsed
// peaks with a decoded trace.

#include <cstring>
#include <map>

#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_report.hpp"
#include "chrom/chemstation_text.hpp"
#include "chrom/chemstation_walk.hpp"
#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

namespace {

// A version-179 signal of eight float64 values over 0.7 s, named DAD1A.ch.
std::vector<std::uint8_t> small_signal() {
    std::vector<std::uint8_t> b(6144 + 64, 0);
    const std::string version = "179";
    b[0] = 3;
    std::memcpy(b.data() + 1, version.data(), 3);
    b[326] = 3;
    for (std::size_t i = 0; i < 3; ++i)
        b[327 + 2 * i] = static_cast<std::uint8_t>(version[i]);
    b[267] = 13; // header blocks, big-endian at 264
    const float times[2] = {0.0f, 700.0f};
    for (int t = 0; t < 2; ++t) {
        std::uint32_t v;
        std::memcpy(&v, &times[t], 4);
        for (int i = 0; i < 4; ++i)
            b[282 + 4 * t + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    const double scale = 1.0;
    std::uint64_t s;
    std::memcpy(&s, &scale, 8);
    for (int i = 0; i < 8; ++i)
        b[4732 + i] = static_cast<std::uint8_t>(s >> (56 - 8 * i));
    for (int k = 0; k < 8; ++k) {
        const double v = k < 4 ? k : 8 - k;
        std::memcpy(b.data() + 6144 + 8 * k, &v, 8);
    }
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::as_span(data, size);
    const std::string report = chrom::chemstation_report::decode_report_text(bytes);
    (void)chrom::chemstation_report::parse_result_xml(report);
    (void)chrom::chemstation_report::parse_result_modules(report);
    (void)chrom::chemstation_report::parse_report_txt(report);
    (void)chrom::chemstation_report::parse_results_csv(report);
    if (auto text = chrom::chemstation_report::decode_text(bytes, 16'384))
        (void)chrom::chemstation_report::parse_acq_method(*text);

    static const std::vector<std::uint8_t> signal = small_signal();
    std::map<std::string, core::SourcePtr> files;
    files.emplace("run.D/DAD1A.ch", fuzz::mem_source("DAD1A.ch", signal));
    const bool xml = size > 0 && data[0] == '<';
    files.emplace(xml ? "run.D/Result.xml" : "run.D/Report.TXT", fuzz::mem_source("r", bytes));
    files.emplace("run.D/RESULTS.CSV", fuzz::mem_source("c", bytes));
    files.emplace("run.D/acqmeth.txt", fuzz::mem_source("a", bytes));
    const auto fs = std::make_shared<core::MemFs>(files);
    auto dataset = chrom::ChemStationDataset::open(core::OpenRequest{"run.D", fs});
    if (!dataset) return 0;
    const auto& d = **dataset;
    (void)d.info();
    (void)d.read_table(0, 0, 64);
    (void)d.check();
    (void)d.vendor();
    return 0;
}

// Bruker experiment layouts: the fuzz input is split at NUL bytes into acqus, acqu2s, procs,
// proc2s and a data part; an experiment directory is assembled in memory from them (the first
// byte chooses fid or ser and the processed component) and opened, summarised, checked, listed
// and read.

#include <algorithm>
#include <map>

#include "core/dataset.hpp"
#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"
#include "nmr/bruker_dataset.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    auto input = fuzz::as_span(data + 1, size - 1);
    std::vector<std::span<const std::uint8_t>> parts;
    while (parts.size() < 4) {
        const auto nul = std::find(input.begin(), input.end(), std::uint8_t{0});
        const auto n = static_cast<std::size_t>(nul - input.begin());
        parts.push_back(input.first(n));
        input = n < input.size() ? input.subspan(n + 1) : input.subspan(input.size());
    }
    static constexpr const char* kComponents[] = {"1r", "2rr", "3rrr", "2ii"};
    std::map<std::string, core::SourcePtr> files{
        {"e/1/acqus", fuzz::mem_source("acqus", parts[0])},
        {"e/1/acqu2s", fuzz::mem_source("acqu2s", parts[1])},
        {"e/1/pdata/1/procs", fuzz::mem_source("procs", parts[2])},
        {"e/1/pdata/1/proc2s", fuzz::mem_source("proc2s", parts[3])},
        {"e/1/pdata/1/proc3s", fuzz::mem_source("proc3s", parts[3])},
        {(choice & 1) ? "e/1/ser" : "e/1/fid", fuzz::mem_source("data", input)},
        {std::string("e/1/pdata/1/") + kComponents[(choice >> 1) & 3],
         fuzz::mem_source("processed", input)},
    };
    if (choice & 8) files.emplace("e/1/nuslist", fuzz::mem_source("nuslist", parts[1]));
    auto fs = std::make_shared<core::MemFs>(files);
    auto opened = nmr::bruker::bruker_nmr_format()->open({"e/1", fs});
    if (!opened) return 0;
    const auto& d = **opened;
    auto info = d.info();
    (void)d.check();
    (void)d.entries();
    (void)d.vendor();
    (void)d.experiment_facts();
    (void)d.assurance();
    (void)d.read_table(0, 0, 64);
    if (!info) return 0;
    for (const auto& trace : info->traces) {
        for (std::uint32_t sweep : {0u, trace.sweep_count ? trace.sweep_count - 1 : 0u}) {
            (void)d.read_trace(trace.index, sweep, 0, 4096);
            (void)d.read_trace(trace.index, sweep, trace.sample_count / 2, 64);
        }
    }
    return 0;
}

// BES3T pairs: the fuzz input is split into a descriptor text and a data file, opened as a pair
// through an in-memory file system, then summarised, listed and checked.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "epr/bes3t.hpp"
#include "epr/params.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const std::string_view text = fuzz::as_text(data, size);
    // The descriptor ends at the first NUL byte; the data file is what follows it.
    const std::size_t cut = std::min(text.find('\0'), size);
    (void)epr::params::descriptor_vendor_tree(epr::params::parse_descriptor(text.substr(0, cut)));
    const auto rest = cut < size ? input.subspan(cut + 1) : input.subspan(size);
    auto fs = std::make_shared<core::MemFs>(std::map<std::string, core::SourcePtr>{
        {"run.DSC", fuzz::mem_source("run.DSC", input.first(cut))},
        {"run.DTA", fuzz::mem_source("run.DTA", rest)},
        {"run.XGF", fuzz::mem_source("run.XGF", rest)}});
    auto opened = epr::bes3t_format()->open({"run.DSC", fs});
    if (!opened) return 0;
    (void)(*opened)->info();
    (void)(*opened)->check();
    (void)(*opened)->entries();
    (void)(*opened)->assurance();
    return 0;
}

// ESP/WinEPR pairs: the fuzz input is split into a parameter text and a data file, opened as a
// pair through an in-memory file system, then summarised and checked.

#include <algorithm>
#include <map>

#include "core/source/mem_fs.hpp"
#include "epr/esp.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const std::string_view text = fuzz::as_text(data, size);
    const std::size_t cut = std::min(text.find('\0'), size);
    (void)epr::esp::parse_par(text.substr(0, cut));
    const auto rest = cut < size ? input.subspan(cut + 1) : input.subspan(size);
    auto fs = std::make_shared<core::MemFs>(std::map<std::string, core::SourcePtr>{
        {"x.par", fuzz::mem_source("x.par", input.first(cut))}, {"x.spc", fuzz::mem_source("x.spc", rest)}});
    const auto format = epr::esp_format();
    (void)format->detect(input.first(cut), {"x.spc", fs});
    auto opened = format->open({"x.spc", fs});
    if (!opened) return 0;
    (void)(*opened)->info();
    (void)(*opened)->check();
    (void)(*opened)->assurance();
    return 0;
}

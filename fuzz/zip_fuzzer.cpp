// The ZIP reader: the central directory, then every member read whole, by name and by prefix.

#include <algorithm>

#include "core/zip/archive.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = fuzz::mem_source("fuzz.zip", fuzz::as_span(data, size));
    // A small member cap keeps a lying size header from asking for much.
    auto archive = core::zip::ZipArchive::parse(source, "fuzz.zip", "zip", 4 << 20);
    if (!archive) return 0;
    const auto& members = archive->members();
    const std::size_t n = std::min<std::size_t>(members.size(), 64);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& m = members[i];
        (void)archive->read(m);
        (void)archive->read_prefix(m, 512);
        (void)archive->member_data(m);
        if (archive->find(m.name) == nullptr) __builtin_trap(); // a listed member is found
        (void)archive->find_exact(m.name);
        (void)archive->read_text(m.name);
    }
    (void)archive->read_at(size / 2, size);
    return 0;
}

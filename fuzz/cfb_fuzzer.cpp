// The compound-file reader: header, FAT, mini FAT and directory, then every stream read.

#include <algorithm>

#include "core/cfb/compound_file.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = fuzz::mem_source("fuzz.cfb", fuzz::as_span(data, size));
    auto file = core::cfb::CompoundFile::open(*source, "cfb");
    if (!file) return 0;
    const auto& entries = file->entries();
    const std::size_t n = std::min<std::size_t>(entries.size(), 64);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& entry = entries[i];
        (void)file->stream_chain(entry);
        (void)file->read_stream(*source, entry, 1 << 20);
        (void)core::cfb::find_entry(entries, entry.path);
    }
    return 0;
}

#include "chrom/read_span.hpp"

#include <algorithm>

#include "core/error.hpp"

namespace tarnwhistle::chrom {

core::Result<std::vector<std::uint8_t>> read_span(const core::Source& source, std::string_view path,
                                                  std::uint64_t offset, std::uint64_t length) {
    constexpr std::uint64_t kInitialCap = 64ull << 20;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(std::min(length, kInitialCap)));
    constexpr std::size_t kChunk = 1 << 20;
    while (out.size() < length) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - out.size(), kChunk));
        const std::size_t old = out.size();
        out.resize(old + want);
        auto got = source.read_at(offset + old, std::span<std::uint8_t>(out.data() + old, want));
        if (!got) {
            if (got.error().is_interrupted()) {
                out.resize(old);
                continue;
            }
            return core::fail(core::error::io_error(path, std::move(got).error()));
        }
        out.resize(old + *got);
        if (*got == 0) break;
    }
    return out;
}

} // namespace tarnwhistle::chrom

// The gzip scan and random reads of its decompressed content. The input's last bytes choose the
// reads (offsets and lengths, so cursors are reused, overtaken and restarted from checkpoints);
// the rest is the gzip file.

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "core/source/gzip_source.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    struct ReadAt {
        std::uint64_t offset;
        std::size_t length;
    };
    std::vector<ReadAt> reads(in.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (auto& r : reads) {
        r.offset = in.ConsumeIntegral<std::uint32_t>();
        r.length = in.ConsumeIntegralInRange<std::size_t>(0, 70'000);
    }
    const auto file = in.ConsumeRemainingBytes<std::uint8_t>();

    // Dense checkpoints, so small inputs exercise the restart path.
    core::gzip::ScanLimits limits;
    limits.start_spacing = 1024;
    limits.max_block_checkpoints = 8;
    limits.max_member_starts = 4;

    (void)core::source::gzip_decompress_all(file, 1 << 20);

    auto gz = core::gzip::open_gzip(fuzz::mem_source("fuzz.gz", file), "fuzz.gz", "gzip", limits);
    if (!gz) return 0;
    (void)core::gzip::problem_finding((*gz)->summary());
    const std::uint64_t len = (*gz)->summary().decompressed_len;
    std::vector<std::uint8_t> buffer;
    for (const auto& r : reads) {
        buffer.resize(r.length);
        // Offsets fold into the content (and a little past its end).
        const std::uint64_t offset = len == 0 ? r.offset % 16 : r.offset % (len + 16);
        auto got = (*gz)->read_at(offset, buffer);
        if (got && *got > r.length) __builtin_trap();
    }
    return 0;
}

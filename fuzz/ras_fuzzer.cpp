// Rigaku RAS text: the block state machine, data rows and header facts.

#include "fuzz_support.hpp"
#include "xrd/rigaku.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::as_text(data, size));
    (void)xrd::rigaku::normalize_timestamp(text);
    (void)xrd::rigaku::parse_ras(text);
    return 0;
}

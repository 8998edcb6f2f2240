// The JPEG entry point (libjpeg-turbo for 8-bit frames, ours for 12-bit and lossless), reduced
// decoding, and the join of TIFF JPEGTables with an image. With tables, the input splits at its
// first "TWSPLIT".

#include <fuzzer/FuzzedDataProvider.h>

#include "codecs/jpeg.hpp"
#include <string_view>

#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto ycbcr_choice = in.ConsumeIntegralInRange<int>(0, 2);
    const Ycbcr ycbcr = ycbcr_choice == 0 ? Ycbcr{} : Ycbcr{ycbcr_choice == 1};
    const auto reduction = in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
    const bool with_tables = in.ConsumeBool();
    const auto rest = in.ConsumeRemainingBytes<std::uint8_t>();
    // The decoders stop where the coded data ends, so a short input stays a short run.
    constexpr std::uint64_t limit = 16 << 20;
    if (!with_tables) {
        const auto payload = fuzz::copy_bytes(rest);
        auto out = jpeg12::decode_jpeg(payload.span(), ycbcr, limit, reduction);
        if (out && out->data.size() > limit) __builtin_trap();
        return 0;
    }
    static constexpr std::string_view split = "TWSPLIT";
    const std::string_view all(reinterpret_cast<const char*>(rest.data()), rest.size());
    const auto at = all.find(split);
    const auto cut = at == std::string_view::npos ? rest.size() : at;
    const auto tables = fuzz::copy_bytes({rest.data(), cut});
    const auto skip = at == std::string_view::npos ? rest.size() : cut + split.size();
    const auto image = fuzz::copy_bytes({rest.data() + skip, rest.size() - skip});
    (void)jpeg12::read_jpeg_header(image.span(), tables.span());
    auto out = decode_jpeg_with_tables(image.span(), tables.span(), ycbcr, limit);
    if (out && out->data.size() > limit) __builtin_trap();
    return 0;
}

// MS-Numpress arrays and base64 text: each decoder over the raw bytes, and the whole array
// decoding with every compression, bounded by a count taken from the input's last byte.

#include "fuzz_support.hpp"
#include "mzml/binary.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::mzml::binary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    (void)numpress_linear(input);
    (void)numpress_pic(input);
    (void)numpress_slof(input);
    (void)decode_base64(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size == 0) return 0;
    const std::uint64_t expected = data[size - 1];
    const auto body = input.first(size - 1);
    for (auto c :
         {Compression::NumpressLinear, Compression::NumpressPic, Compression::NumpressSlof})
        for (auto inner : {Compression::None, Compression::Zlib, Compression::Zstd})
            (void)decode_array(body, ArrayEncoding{c, inner, "", ValueType::Float64, false},
                               expected);
    for (auto c : {Compression::None, Compression::Zlib, Compression::Zstd})
        (void)decode_array(body, ArrayEncoding{c, Compression::None, "", ValueType::Float32, false},
                           expected);
    return 0;
}

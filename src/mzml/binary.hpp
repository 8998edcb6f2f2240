#pragma once
// Decoding of the numeric arrays of mzML-family documents: base64 text, zlib or Zstandard
// streams, MS-Numpress coding and the stored number formats, into 64-bit floats.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace tarnwhistle::mzml::binary {

enum class Compression : std::uint8_t {
    None,
    Zlib,
    Zstd,
    NumpressLinear,
    NumpressPic,
    NumpressSlof,
    Unsupported,
};

enum class ValueType : std::uint8_t { Float32, Float64, Int32, Int64 };

std::size_t value_size(ValueType type);

struct ArrayEncoding {
    Compression compression = Compression::None;
    Compression inner = Compression::None; // the MS-Numpress variants: decompressed first
    std::string unsupported{};             // what the Unsupported encoding is
    ValueType value_type = ValueType::Float64;
    bool big_endian = false;
};

enum class BinaryErrorKind : std::uint8_t { Base64, Decompression, Invalid, UnsupportedEncoding };

struct BinaryError {
    BinaryErrorKind kind = BinaryErrorKind::Invalid;
    std::string detail;
    std::string display() const;
};

template <class T> using BinaryResult = tl::expected<T, BinaryError>;

struct Base64Bytes {
    std::vector<std::uint8_t> bytes;
    std::uint64_t significant = 0; // characters other than white space, '=' included
};

[[nodiscard]] BinaryResult<Base64Bytes> decode_base64(std::string_view text);

// Values of the stored bytes. The expected count sizes (and bounds) every decompression.
[[nodiscard]] BinaryResult<std::vector<double>> decode_array(std::span<const std::uint8_t> bytes,
                                                             const ArrayEncoding& encoding,
                                                             std::optional<std::uint64_t> expected);

// MS-Numpress decoders over uncompressed bytes.
[[nodiscard]] BinaryResult<std::vector<double>> numpress_linear(std::span<const std::uint8_t> b);
[[nodiscard]] BinaryResult<std::vector<double>> numpress_pic(std::span<const std::uint8_t> b);
[[nodiscard]] BinaryResult<std::vector<double>> numpress_slof(std::span<const std::uint8_t> b);

} // namespace tarnwhistle::mzml::binary

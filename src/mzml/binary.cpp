#include "mzml/binary.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "codecs/general.hpp"
#include "core/checked_math.hpp"
#include "core/text/base64.hpp"

namespace tarnwhistle::mzml::binary {
namespace {

tl::unexpected<BinaryError> fail(BinaryErrorKind kind, std::string detail) {
    return tl::unexpected(BinaryError{kind, std::move(detail)});
}
tl::unexpected<BinaryError> numpress_fail(std::string_view detail) {
    return fail(BinaryErrorKind::Invalid, fmt::format("MS-Numpress: {}", detail));
}

struct Nibbles {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    bool half = false;

    bool at_end() const {
        if (pos >= bytes.size()) return true;
        return pos + 1 == bytes.size() && half && (bytes[pos] & 0x0F) == 0;
    }
    std::optional<std::uint32_t> nibble() {
        if (pos >= bytes.size()) return std::nullopt;
        std::uint32_t v;
        if (!half) {
            v = bytes[pos] >> 4;
        } else {
            v = bytes[pos] & 0x0F;
            ++pos;
        }
        half = !half;
        return v;
    }
    BinaryResult<std::uint32_t> read_int() {
        auto head = nibble();
        if (!head) return numpress_fail("packed integer runs past the end");
        std::uint32_t h = *head;
        std::uint32_t value = 0;
        std::uint32_t n = 0;
        if (h <= 8) {
            if (h == 8) return 0u;
            n = h;
        } else {
            n = h - 8;
            value = ~std::uint32_t{0} << (32 - 4 * n);
        }
        for (std::uint32_t i = 0; i < 8 - n; ++i) {
            auto v = nibble();
            if (!v) return numpress_fail("packed integer runs past the end");
            value |= *v << (4 * i);
        }
        return value;
    }
};

BinaryResult<double> fixed_point(std::span<const std::uint8_t> b) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | b[i];
    const double f = std::bit_cast<double>(bits);
    if (!std::isfinite(f) || f == 0.0) return numpress_fail("fixed point is zero or not finite");
    return f;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

BinaryResult<core::Bytes> decompress(std::span<const std::uint8_t> bytes, Compression c,
                                     std::uint64_t bound) {
    codecs::CodecResult<core::Bytes> out = core::Bytes{};
    if (c == Compression::Zlib)
        out = codecs::decompress_zlib(bytes, bound);
    else
        out = bound > 0 ? codecs::decompress_zstd_upto(bytes, bound)
                        : codecs::decompress_zstd(bytes, 0);
    if (!out) return fail(BinaryErrorKind::Decompression, out.error().message());
    return std::move(*out);
}

BinaryResult<std::vector<double>> plain_values(std::span<const std::uint8_t> bytes,
                                               const ArrayEncoding& e) {
    const std::size_t k = value_size(e.value_type);
    if (bytes.size() % k != 0)
        return fail(
            BinaryErrorKind::Invalid,
            fmt::format("{} bytes is not a whole number of {}-byte values", bytes.size(), k));
    std::vector<double> out(bytes.size() / k);
    std::array<std::uint8_t, 8> tmp{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::memcpy(tmp.data(), bytes.data() + i * k, k);
        if (e.big_endian != (std::endian::native == std::endian::big))
            std::reverse(tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(k));
        switch (e.value_type) {
        case ValueType::Float32: {
            float f;
            std::memcpy(&f, tmp.data(), 4);
            out[i] = f;
            break;
        }
        case ValueType::Float64:
            std::memcpy(&out[i], tmp.data(), 8);
            break;
        case ValueType::Int32: {
            std::int32_t v;
            std::memcpy(&v, tmp.data(), 4);
            out[i] = static_cast<double>(v);
            break;
        }
        case ValueType::Int64: {
            std::int64_t v;
            std::memcpy(&v, tmp.data(), 8);
            out[i] = static_cast<double>(v);
            break;
        }
        }
    }
    return out;
}

} // namespace

std::size_t value_size(ValueType type) {
    return type == ValueType::Float32 || type == ValueType::Int32 ? 4 : 8;
}

std::string BinaryError::display() const {
    switch (kind) {
    case BinaryErrorKind::Base64:
        return "base64: " + detail;
    case BinaryErrorKind::Decompression:
        return "decompression: " + detail;
    case BinaryErrorKind::UnsupportedEncoding:
        return "unsupported encoding: " + detail;
    case BinaryErrorKind::Invalid:
        break;
    }
    return detail;
}

BinaryResult<Base64Bytes> decode_base64(std::string_view text) {
    auto decoded = core::text::decode_base64(text);
    if (!decoded) return fail(BinaryErrorKind::Base64, std::move(decoded).error());
    return Base64Bytes{std::move(decoded->bytes), decoded->significant};
}

BinaryResult<std::vector<double>> numpress_linear(std::span<const std::uint8_t> b) {
    if (b.size() == 8) return std::vector<double>{};
    if (b.size() < 8) return numpress_fail("not enough bytes for the fixed point");
    auto f = fixed_point(b);
    if (!f) return tl::unexpected(f.error());
    if (b.size() < 12) return numpress_fail("not enough bytes for the first values");
    std::vector<double> out;
    out.reserve(2 * (b.size() - 8));
    std::int64_t a = le32(b.data() + 8);
    out.push_back(static_cast<double>(a) / *f);
    if (b.size() == 12) return out;
    if (b.size() < 16) return numpress_fail("not enough bytes for the first values");
    std::int64_t c = le32(b.data() + 12);
    out.push_back(static_cast<double>(c) / *f);
    Nibbles reader{b.subspan(16)};
    while (!reader.at_end()) {
        auto d = reader.read_int();
        if (!d) return tl::unexpected(d.error());
        const auto diff = static_cast<std::int64_t>(static_cast<std::int32_t>(*d));
        std::int64_t twice = 0, pred = 0, y = 0;
        if (__builtin_mul_overflow(c, std::int64_t{2}, &twice) ||
            __builtin_sub_overflow(twice, a, &pred) || __builtin_add_overflow(pred, diff, &y))
            return numpress_fail("linear prediction overflows");
        out.push_back(static_cast<double>(y) / *f);
        a = c;
        c = y;
    }
    return out;
}

BinaryResult<std::vector<double>> numpress_pic(std::span<const std::uint8_t> b) {
    std::vector<double> out;
    out.reserve(2 * b.size());
    Nibbles reader{b};
    while (!reader.at_end()) {
        auto v = reader.read_int();
        if (!v) return tl::unexpected(v.error());
        out.push_back(static_cast<double>(*v));
    }
    return out;
}

BinaryResult<std::vector<double>> numpress_slof(std::span<const std::uint8_t> b) {
    if (b.size() < 8) return numpress_fail("not enough bytes for the fixed point");
    auto f = fixed_point(b);
    if (!f) return tl::unexpected(f.error());
    if ((b.size() - 8) % 2 != 0) return numpress_fail("odd number of bytes after the fixed point");
    std::vector<double> out((b.size() - 8) / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint16_t x =
            static_cast<std::uint16_t>(b[8 + 2 * i] | (std::uint16_t{b[9 + 2 * i]} << 8));
        out[i] = std::exp(static_cast<double>(x) / *f) - 1.0;
    }
    return out;
}

BinaryResult<std::vector<double>> decode_array(std::span<const std::uint8_t> bytes,
                                               const ArrayEncoding& e,
                                               std::optional<std::uint64_t> expected) {
    if ((bytes.empty() && !expected) || (expected && *expected == 0)) return std::vector<double>{};
    if (e.compression == Compression::Unsupported)
        return fail(BinaryErrorKind::UnsupportedEncoding, e.unsupported);
    const std::uint64_t size = value_size(e.value_type);
    switch (e.compression) {
    case Compression::None:
        return plain_values(bytes, e);
    case Compression::Zlib:
    case Compression::Zstd: {
        // The output is bounded by the expected values (one value more, so an over-long stream
        // still shows as a count mismatch), never by what the stream claims.
        std::uint64_t bound = 0;
        if (expected) {
            auto b = core::checked_mul<std::uint64_t>(*expected + 1, size);
            if (!b || *expected == UINT64_MAX)
                return fail(BinaryErrorKind::Invalid, "expected value count overflows");
            bound = e.compression == Compression::Zlib ? *expected * size : *b;
        }
        auto raw = decompress(bytes, e.compression, bound);
        if (!raw) return tl::unexpected(raw.error());
        return plain_values(raw->span(), e);
    }
    default:
        break;
    }
    // MS-Numpress: at most 16 header bytes and 4.5 bytes (9 nibbles) per value.
    core::Bytes owned;
    std::span<const std::uint8_t> coded = bytes;
    if (e.inner != Compression::None) {
        std::uint64_t bound = 0;
        if (expected) {
            auto b = core::checked_mul<std::uint64_t>(*expected, 5);
            if (!b || *b > UINT64_MAX - 16)
                return fail(BinaryErrorKind::Invalid, "expected value count overflows");
            bound = *b + 16;
        }
        auto raw = decompress(bytes, e.inner, bound);
        if (!raw) return tl::unexpected(raw.error());
        owned = std::move(*raw);
        coded = owned.span();
    }
    switch (e.compression) {
    case Compression::NumpressLinear:
        return numpress_linear(coded);
    case Compression::NumpressPic:
        return numpress_pic(coded);
    default:
        return numpress_slof(coded);
    }
}

} // namespace tarnwhistle::mzml::binary

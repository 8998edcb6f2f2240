#include "tiff/sample_type.hpp"

#include <fmt/format.h>

namespace tarnwhistle::tiff::decode {

using core::PixelType;

core::Result<SampleType> sample_type(const PageLayout& page) {
    if (page.eer_coding) return SampleType{PixelType::Uint8, SampleStorage::Native, false, 0};
    const unsigned bits = page.bits_per_sample;
    const unsigned format = page.sample_format;
    const bool uint_fmt = format == 1 || format == 4;
    auto native = [](PixelType t) { return SampleType{t, SampleStorage::Native, false, 0}; };
    switch (bits) {
    case 8:
        if (uint_fmt) return native(PixelType::Uint8);
        if (format == 2) return native(PixelType::Int8);
        break;
    case 12:
        if (uint_fmt && page.compression == 7) return native(PixelType::Uint16);
        break;
    case 16:
        if (uint_fmt) return native(PixelType::Uint16);
        if (format == 2) return native(PixelType::Int16);
        if (format == 3) return SampleType{PixelType::Float, SampleStorage::HalfFloat, false, 0};
        break;
    case 24:
        if (format == 3) return SampleType{PixelType::Float, SampleStorage::Float24, false, 0};
        break;
    case 32:
        if (uint_fmt) return native(PixelType::Uint32);
        if (format == 2) return native(PixelType::Int32);
        if (format == 3) return native(PixelType::Float);
        if (format == 5)
            return SampleType{PixelType::Complex, SampleStorage::ComplexInteger, false, 16};
        break;
    case 64:
        if (uint_fmt) return native(PixelType::Uint64);
        if (format == 2) return native(PixelType::Int64);
        if (format == 3) return native(PixelType::Double);
        if (format == 5)
            return SampleType{PixelType::DoubleComplex, SampleStorage::ComplexInteger, false, 32};
        if (format == 6) return native(PixelType::Complex);
        break;
    case 128:
        if (format == 6) return native(PixelType::DoubleComplex);
        break;
    default:
        break;
    }
    if (bits >= 1 && bits <= 31 && (uint_fmt || format == 2)) {
        const bool s = format == 2;
        PixelType t = bits <= 8    ? (s ? PixelType::Int8 : PixelType::Uint8)
                      : bits <= 16 ? (s ? PixelType::Int16 : PixelType::Uint16)
                                   : (s ? PixelType::Int32 : PixelType::Uint32);
        return SampleType{t, SampleStorage::PackedBits, s, static_cast<std::uint16_t>(bits)};
    }
    return core::fail(core::error::unsupported_error(
        fmt::format("{}-bit samples with sample format {}", bits, format),
        "Decoded: 1-31-bit integers, 64-bit integers, 16/24/32/64-bit floats and complex floats "
        "and integers; this bit depth and sample format are not.",
        "tiff"));
}

core::Result<PixelType> page_sample_type(const PageLayout& page) {
    TW_TRY(t, sample_type(page));
    return t.pixel_type;
}

std::string compression_name(std::uint32_t code) {
    switch (code) {
    case 1:
        return "none";
    case 5:
        return "lzw";
    case 6:
        return "old-jpeg";
    case 7:
        return "jpeg";
    case 8:
    case 32946:
        return "deflate";
    case 32773:
        return "packbits";
    case 33003:
    case 33004:
    case 33005:
    case 34712:
        return "jpeg-2000";
    case 34887:
        return "lerc";
    case 50000:
        return "zstd";
    case 50001:
        return "webp";
    case 50002:
    case 52546:
        return "jpeg-xl";
    case 65000:
    case 65001:
    case 65002:
        return "eer";
    default:
        return fmt::format("code-{}", code);
    }
}

} // namespace tarnwhistle::tiff::decode

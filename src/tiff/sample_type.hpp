#pragma once
// How the stored samples of a page become the samples of a decoded plane.

#include <cstdint>
#include <string>

#include "core/pixel_type.hpp"
#include "core/result.hpp"
#include "tiff/page_layout.hpp"

namespace tarnwhistle::tiff {

enum class SampleStorage : std::uint8_t { Native, PackedBits, HalfFloat, Float24, ComplexInteger };

struct SampleType {
    core::PixelType pixel_type = core::PixelType::Uint8;
    SampleStorage storage = SampleStorage::Native;
    bool is_signed = false; // PackedBits: sign-extend
    std::uint16_t bits = 0; // PackedBits: stored bits; ComplexInteger: bits of each part
};

namespace decode {

[[nodiscard]] core::Result<SampleType> sample_type(const PageLayout& page);
[[nodiscard]] core::Result<core::PixelType> page_sample_type(const PageLayout& page);
// The lower-case name of a TIFF Compression code ("none", "lzw", … "code-{n}").
std::string compression_name(std::uint32_t code);

} // namespace decode
} // namespace tarnwhistle::tiff

#pragma once
// The byte layout shared by the pages we write: the little-endian BigTIFF header, sample layouts,
// IFD entries and the IFD itself, and the compression of one strip or tile.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/buffered_file.hpp"
#include "core/pixel_type.hpp"
#include "core/result.hpp"

namespace tarnwhistle::ometiff {

enum class Compression : std::uint8_t { None, Deflate, Lzw };

inline constexpr std::string_view kSoftware = "tarnwhistle 0.3.0";

struct TiffSampleLayout {
    std::uint16_t bits_per_sample = 0;
    std::uint16_t sample_format = 0;
    std::uint16_t photometric = 0;
    bool operator==(const TiffSampleLayout&) const = default;
};

// The layout of a pixel type and sample count, or the unsupported-feature refusal.
[[nodiscard]] core::Result<TiffSampleLayout> tiff_sample_layout(core::PixelType type,
                                                                std::uint32_t samples);

// "II", 43, 8, 0, then a first-IFD offset of 0 (patched once the first IFD exists).
std::span<const std::uint8_t, 16> bigtiff_header();

std::uint16_t compression_tag_value(Compression compression);
std::string_view compression_name(Compression compression);

// One entry before writing: its value bytes are little-endian; `offset` is set once an
// out-of-line value is in the file.
struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::vector<std::uint8_t> value{};
    std::uint64_t offset = 0;
    bool out_of_line() const { return value.size() > 8; }
};

IfdEntry short_entry(std::uint16_t tag, std::uint16_t value);
IfdEntry shorts_entry(std::uint16_t tag, std::uint16_t value, std::uint64_t repeat);
IfdEntry long_entry(std::uint16_t tag, std::uint32_t value);
IfdEntry rational_entry(std::uint16_t tag, std::uint32_t num, std::uint32_t den);
IfdEntry ascii_entry(std::uint16_t tag, std::string_view text);
IfdEntry long8_entry(std::uint16_t tag, std::uint16_t type, std::span<const std::uint64_t> values);

// Writes the entries (sorted by tag, equal tags in order) as a BigTIFF IFD at the current
// position with a next-IFD offset of 0; out-of-line values must already have their offsets.
// Answers the IFD's offset.
[[nodiscard]] core::Result<std::uint64_t> write_ifd_entries(core::output::BufferedFile& file,
                                                            std::vector<IfdEntry> entries);

inline void put_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One strip or tile as stored: zlib (level 6) or TIFF LZW; an other-kind error names the codec.
[[nodiscard]] core::Result<std::vector<std::uint8_t>>
compress_piece(Compression compression, std::span<const std::uint8_t> raw);

} // namespace tarnwhistle::ometiff

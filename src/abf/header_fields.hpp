#pragma once
// Field access shared by the ABF 1 and ABF 2 header readers: a loaded stretch of the file with
// the file offset of its first byte, fields read only when all their bytes are in it, and the
// bounded region reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "abf/file.hpp"
#include "core/byte_cursor.hpp"
#include "core/text/single_byte.hpp"

namespace tarnwhistle::abf::file {

inline constexpr std::string_view kFormat = "abf";

// Bytes of the file from `offset` on (possibly fewer than asked near the end).
struct Region {
    std::vector<std::uint8_t> bytes{};
    std::uint64_t offset = 0;

    std::span<const std::uint8_t> span() const { return bytes; }
    // Field at a position relative to the region's start.
    std::optional<std::int16_t> i16(std::uint64_t at) const { return load<std::int16_t>(at); }
    std::optional<std::uint16_t> u16(std::uint64_t at) const { return load<std::uint16_t>(at); }
    std::optional<std::int32_t> i32(std::uint64_t at) const { return load<std::int32_t>(at); }
    std::optional<std::uint32_t> u32(std::uint64_t at) const { return load<std::uint32_t>(at); }
    std::optional<std::int64_t> i64(std::uint64_t at) const { return load<std::int64_t>(at); }
    std::optional<float> f32(std::uint64_t at) const {
        const auto raw = load<std::uint32_t>(at);
        if (!raw) return std::nullopt;
        return std::bit_cast<float>(*raw);
    }
    // Latin-1 text up to the first NUL, trimmed; none when the field is not wholly loaded.
    std::optional<std::string> text(std::uint64_t at, std::uint64_t width) const {
        return core::text::latin1_field_at({bytes, 0}, at, width);
    }
    bool holds(std::uint64_t at, std::uint64_t width) const {
        return at <= bytes.size() && width <= bytes.size() - at;
    }

private:
    template <class T> std::optional<T> load(std::uint64_t at) const {
        if (!holds(at, sizeof(T))) return std::nullopt;
        return core::load<T>(bytes, static_cast<std::size_t>(at), core::Endian::Little);
    }
};

// min(length, file length − offset) bytes at `offset` in one exact read; empty at or past the end.
[[nodiscard]] core::Result<Region> read_region(const core::Source& source, const std::string& name,
                                               std::uint64_t file_length, std::uint64_t offset,
                                               std::uint64_t length);

// A finite text that reads back to the same value (shortest form for 32-bit floats).
inline std::string float_text(float v) {
    return fmt::format("{}", v);
}
inline std::string double_text(double v) {
    return fmt::format("{}", v);
}

// Scale and offset of an int16 channel (Clampex's display scaling); 1 and 0 for float data.
void apply_scaling(AbfInputChannel& channel, SampleFormat format, float adc_range_v,
                   std::int32_t adc_resolution);

inline std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// The synch-array pairs of a loaded block, at most `count`, at `stride` bytes apart.
std::vector<SynchEntry> read_synch_array(const Region& block, std::uint64_t count,
                                         std::uint64_t stride);

// Tags of a loaded block; each needs 62 bytes; time in s from the unit factor (s per raw unit).
std::vector<AbfTag> read_tags(const Region& block, std::uint64_t count, std::uint64_t stride,
                              double seconds_per_unit);

[[nodiscard]] core::Result<AbfFile> parse_abf1(const Region& head, std::uint64_t file_length,
                                               const core::Source& source, const std::string& name);
[[nodiscard]] core::Result<AbfFile> parse_abf2(const Region& head, std::uint64_t file_length,
                                               const core::Source& source, const std::string& name);

// Frames the file holds from the data start on.
std::uint64_t frames_present(std::uint64_t file_length, std::uint64_t data_start,
                             std::uint64_t frame_size);

inline core::Finding warning(std::string code, std::string message) {
    return {core::Severity::Warning, std::move(code), std::move(message), std::nullopt};
}
inline core::Finding error_finding(std::string code, std::string message,
                                   std::optional<std::uint64_t> offset = std::nullopt) {
    return {core::Severity::Error, std::move(code), std::move(message), offset};
}

} // namespace tarnwhistle::abf::file

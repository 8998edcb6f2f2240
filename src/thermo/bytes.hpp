#pragma once
// Bounded little-endian reading of .raw structures: a cursor over one buffer that knows the
// buffer's absolute file offset, so every read past the end becomes one corrupt-file error naming
// where in the file the read began; and the labelled read of one region of the file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::thermo::bytes {

inline constexpr std::string_view kFormat = "thermo-raw";
inline constexpr std::uint32_t kMaxTextUnits = 1'048'576;

core::Error corrupt(std::string detail, std::optional<std::uint64_t> offset);
core::Error past_end_error(std::uint64_t offset, std::uint64_t needed, std::uint64_t available);

class RawCursor {
public:
    RawCursor(std::span<const std::uint8_t> data, std::uint64_t base) : data_(data), base_(base) {}

    std::uint64_t pos() const { return pos_; }
    std::uint64_t len() const { return data_.size(); }
    std::uint64_t base() const { return base_; }
    std::uint64_t absolute() const { return base_ + pos_; }
    std::uint64_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }

    [[nodiscard]] core::Result<std::uint8_t> read_u8();
    [[nodiscard]] core::Result<std::uint16_t> read_u16();
    [[nodiscard]] core::Result<std::uint32_t> read_u32();
    [[nodiscard]] core::Result<std::uint64_t> read_u64();
    [[nodiscard]] core::Result<double> read_f64();
    [[nodiscard]] core::Result<float> read_f32();
    [[nodiscard]] core::Result<void> skip(std::uint64_t n);
    [[nodiscard]] core::Result<std::span<const std::uint8_t>> take(std::uint64_t n);
    [[nodiscard]] core::Result<void> seek(std::uint64_t p);
    // An n-byte UTF-16LE field, cut at its first NUL unit; the whole field is consumed.
    [[nodiscard]] core::Result<std::string> read_fixed_text(std::uint64_t n);
    // A u32 unit count, then that many UTF-16LE units.
    [[nodiscard]] core::Result<std::string> read_text();

private:
    [[nodiscard]] core::Result<std::span<const std::uint8_t>> bytes(std::uint64_t n);

    std::span<const std::uint8_t> data_;
    std::uint64_t base_ = 0;
    std::uint64_t pos_ = 0;
};

// Exactly `length` bytes at `offset` of the source, refused when the region runs past the end.
[[nodiscard]] core::Result<std::vector<std::uint8_t>>
read_region(const core::Source& source, std::string_view name, std::uint64_t offset,
            std::uint64_t length, std::string_view label);

} // namespace tarnwhistle::thermo::bytes

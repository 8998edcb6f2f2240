#pragma once
// Single-byte vendor text: ISO-8859-1 (Latin-1) and Windows-1252, decoded to UTF-8. Neither fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnwhistle::core::text {

// Every byte becomes the code point of the same value.
std::string latin1_to_string(std::span<const std::uint8_t> bytes);

// The bytes up to the first NUL (all of them when there is none) as Latin-1, trimmed of Unicode
// white space at both ends (U+0085 and U+00A0 included).
std::string latin1_cstr_to_string(std::span<const std::uint8_t> bytes);

// A loaded stretch of a file: its bytes and the file offset of the first of them.
struct FileWindow {
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset = 0;
};

// latin1_cstr_to_string of the file bytes [offset, offset + length) when they all lie inside the
// window; nothing otherwise.
std::optional<std::string> latin1_field_at(const FileWindow& window, std::uint64_t offset,
                                           std::uint64_t length);

// Windows-1252: 0x80-0x9F through the code page; its five undefined positions (81, 8D, 8F, 90,
// 9D) and every other byte become the code point of the same value.
std::string cp1252_to_string(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::core::text

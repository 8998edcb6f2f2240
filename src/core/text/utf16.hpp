#pragma once
// UTF-16 text as vendor formats store it: fixed-width name fields, compound-file entry names, Jet
// database texts. Decoding never fails: unpaired surrogates become U+FFFD.

#include <cstdint>
#include <span>
#include <string>

namespace tarnwhistle::core::text {

// The bytes taken in pairs (an odd last byte is ignored) as UTF-16 units in the given byte order;
// U+0000 units are kept.
std::string decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian);

// Little-endian UTF-16 up to the first U+0000 unit.
std::string decode_utf16z(std::span<const std::uint8_t> bytes);

// Appends the UTF-8 form of a code point (surrogates and values past U+10FFFF give U+FFFD).
void append_utf8(std::string& out, std::uint32_t code_point);

} // namespace tarnwhistle::core::text

#pragma once
// Member names and member text of ZIP archives.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwhistle::core::zip {

// Every backslash becomes a slash, then ASCII A-Z become a-z; other bytes stay.
std::string normalize_name(std::string_view name);

// A leading UTF-8 byte-order mark is dropped and the rest decoded as UTF-8, invalid sequences
// becoming U+FFFD; never fails.
std::string decode_text(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::core::zip

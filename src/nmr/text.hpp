#pragma once
// Text helpers shared by the NMR parameter readers (Bruker, Varian, JEOL, Spinsolve, JCAMP-DX).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwhistle::nmr::text {

struct DecodedText {
    std::string text{};
    bool not_utf8 = false; // the bytes were read as Latin-1
};

// The bytes as text: a leading UTF-8 byte-order mark is dropped; valid UTF-8 is kept as it is,
// anything else is read as Latin-1 and flagged.
DecodedText decode_text(std::span<const std::uint8_t> bytes);

struct SplitComment {
    std::string_view value{};                  // the text before the first "$$", untrimmed
    std::optional<std::string_view> comment{}; // the text after it, trimmed
};

// Cuts a JCAMP-style value at its first "$$" comment marker.
SplitComment split_comment(std::string_view text);

} // namespace tarnwhistle::nmr::text

#include "nmr/text.hpp"

#include "core/text/single_byte.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::nmr::text {

DecodedText decode_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes = bytes.subspan(3);
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (core::text::is_valid_utf8(view)) return {std::string(view), false};
    return {core::text::latin1_to_string(bytes), true};
}

SplitComment split_comment(std::string_view text) {
    const auto at = text.find("$$");
    if (at == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, at), core::text::trim_white_space(text.substr(at + 2))};
}

} // namespace tarnwhistle::nmr::text

#include "chrom/chemstation_text.hpp"

#include <algorithm>

#include "core/text/single_byte.hpp"
#include "core/text/utf16.hpp"

namespace tarnwhistle::chrom::chemstation_report {

std::optional<std::string> decode_text(std::span<const std::uint8_t> bytes,
                                       std::optional<std::size_t> max_len) {
    std::string text;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = core::text::decode_utf16(bytes.subspan(2), false);
    } else {
        bool utf16 = bytes.size() >= 2;
        for (std::size_t i = 1; i < std::min<std::size_t>(bytes.size(), 128); i += 2)
            if (bytes[i] != 0) utf16 = false;
        if (utf16) {
            text = core::text::decode_utf16(bytes, false);
        } else {
            const std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
            std::size_t control = 0;
            for (std::size_t i = 0; i < n; ++i)
                if (bytes[i] <= 0x08 || (bytes[i] >= 0x0E && bytes[i] <= 0x1F)) ++control;
            if (control > (n / 2) / 25) return std::nullopt;
            text = core::text::latin1_to_string(bytes);
        }
    }
    std::erase(text, '\r');
    if (max_len && text.size() > *max_len) {
        std::size_t cut = *max_len;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        text += "\u2026";
    }
    return text;
}

} // namespace tarnwhistle::chrom::chemstation_report

#include "core/text/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace tarnwhistle::core::text {

namespace {

constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kSpace = 0xFE;
constexpr std::uint8_t kPad = 0xFD;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kInvalid;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    for (char c : {'\t', '\n', '\f', '\r', ' '})
        t[static_cast<unsigned char>(c)] = kSpace;
    t['='] = kPad;
    return t;
}
constexpr auto kTable = make_table();

std::string quoted_char(unsigned char c) {
    if (c >= 0x20 && c < 0x7F) {
        if (c == '\'' || c == '\\') return fmt::format("'\\{}'", static_cast<char>(c));
        return fmt::format("'{}'", static_cast<char>(c));
    }
    return fmt::format("'\\u{{{:x}}}'", c);
}

} // namespace

tl::expected<Base64, std::string> decode_base64(std::string_view text) {
    Base64 out;
    out.bytes.reserve(text.size() / 4 * 3);
    std::size_t i = 0;
    // Fast path: whole groups of four alphabet characters.
    while (i + 4 <= text.size()) {
        const auto a = kTable[static_cast<unsigned char>(text[i])];
        const auto b = kTable[static_cast<unsigned char>(text[i + 1])];
        const auto c = kTable[static_cast<unsigned char>(text[i + 2])];
        const auto d = kTable[static_cast<unsigned char>(text[i + 3])];
        if ((a | b | c | d) >= 64) break;
        const std::uint32_t v =
            std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
        out.bytes.push_back(static_cast<std::uint8_t>(v >> 16));
        out.bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        out.bytes.push_back(static_cast<std::uint8_t>(v));
        i += 4;
    }
    out.significant = i;
    std::uint32_t acc = 0;
    int held = 0;
    int pads = 0;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto v = kTable[c];
        if (v == kSpace) continue;
        if (v == kInvalid)
            return tl::unexpected(fmt::format("invalid character {}", quoted_char(c)));
        ++out.significant;
        if (v == kPad) {
            ++pads;
            continue;
        }
        if (pads > 0) return tl::unexpected(std::string("data after '=' padding"));
        acc = acc << 6 | v;
        if (++held == 4) {
            out.bytes.push_back(static_cast<std::uint8_t>(acc >> 16));
            out.bytes.push_back(static_cast<std::uint8_t>(acc >> 8));
            out.bytes.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
            held = 0;
        }
    }
    if (held == 1) return tl::unexpected(std::string("truncated base64 quantum"));
    if (held == 2) out.bytes.push_back(static_cast<std::uint8_t>(acc >> 4));
    if (held == 3) {
        out.bytes.push_back(static_cast<std::uint8_t>(acc >> 10));
        out.bytes.push_back(static_cast<std::uint8_t>(acc >> 2));
    }
    if (pads > 2) return tl::unexpected(std::string("too much '=' padding"));
    return out;
}

} // namespace tarnwhistle::core::text

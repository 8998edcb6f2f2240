#include "core/text/single_byte.hpp"

#include <algorithm>

#include "core/text/utf16.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::text {
namespace {

// Windows-1252 bytes 0x80-0x9F; the undefined positions keep their own value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

void append_latin1(std::string& out, std::span<const std::uint8_t> bytes) {
    out.reserve(out.size() + bytes.size());
    for (std::uint8_t b : bytes)
        append_utf8(out, b);
}

} // namespace

std::string latin1_to_string(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_latin1(out, bytes);
    return out;
}

std::string latin1_cstr_to_string(std::span<const std::uint8_t> bytes) {
    const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::string decoded =
        latin1_to_string(bytes.first(static_cast<std::size_t>(nul - bytes.begin())));
    return std::string(trim_white_space(decoded));
}

std::optional<std::string> latin1_field_at(const FileWindow& window, std::uint64_t offset,
                                           std::uint64_t length) {
    if (offset < window.offset) return std::nullopt;
    const std::uint64_t start = offset - window.offset;
    const std::uint64_t size = window.bytes.size();
    if (start > size || length > size - start) return std::nullopt;
    return latin1_cstr_to_string(
        window.bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
}

std::string cp1252_to_string(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b >= 0x80 && b <= 0x9F)
            append_utf8(out, kCp1252High[b - 0x80]);
        else
            append_utf8(out, b);
    }
    return out;
}

} // namespace tarnwhistle::core::text

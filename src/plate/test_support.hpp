#pragma once
// Plate exports built in the tests: opened from bytes in memory, and their text in the encodings
// plate-reader software writes.

#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "plate/open.hpp"

namespace tarnwhistle::plate::testing {

inline core::OpenRequest request_for(std::string_view name, std::string_view bytes) {
    auto copy =
        core::Bytes::copy_of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return core::source::single_file_request(
        name, core::MemSource::from_bytes(std::string(name), std::move(*copy)));
}

inline core::Result<PlateFile> open_text(std::string_view name, std::string_view bytes) {
    return read_export(request_for(name, bytes));
}

// UTF-16 of text whose characters all lie below U+0100 (given as UTF-8).
inline std::string utf16(std::string_view utf8, bool big_endian, bool mark) {
    std::string out;
    if (mark) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        unsigned cp = c;
        if (c >= 0xC0) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        const char lo = static_cast<char>(cp & 0xFF), hi = static_cast<char>(cp >> 8);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Windows-1252 of text whose characters all lie in Latin-1's printable range.
inline std::string cp1252(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xC0) {
            c = static_cast<unsigned char>(((c & 0x1Fu) << 6) |
                                           (static_cast<unsigned char>(utf8[++i]) & 0x3Fu));
        }
        out += static_cast<char>(c);
    }
    return out;
}

} // namespace tarnwhistle::plate::testing

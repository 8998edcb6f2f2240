// The byte-level pieces both Bruker RAW layouts share: bounded reads, fixed-width texts and the
// date rule.

#include <fmt/format.h>

#include <cstring>

#include "core/byte_cursor.hpp"
#include "core/number_parse.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "xrd/raw.hpp"

namespace tarnwhistle::xrd::raw {

namespace {

constexpr std::string_view kFormat = "bruker-raw";

core::Error past_end(Bytes bytes, std::uint64_t offset, std::uint64_t n) {
    return core::error::corrupt_error(
        kFormat, fmt::format("{} bytes at {} run past the end ({} bytes)", n, offset, bytes.size()),
        offset);
}

bool fits(Bytes bytes, std::uint64_t offset, std::uint64_t n) {
    return offset <= bytes.size() && bytes.size() - offset >= n;
}

std::optional<std::uint32_t> unsigned_piece(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    return core::parse_integer<std::uint32_t>(s);
}

std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t at = s.find(by);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return out;
}

} // namespace

core::Result<Bytes> read_slice(Bytes bytes, std::uint64_t offset, std::uint64_t n) {
    if (!fits(bytes, offset, n)) return core::fail(past_end(bytes, offset, n));
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
}

core::Result<std::uint32_t> read_u32(Bytes bytes, std::uint64_t offset) {
    if (!fits(bytes, offset, 4)) return core::fail(past_end(bytes, offset, 4));
    return *core::load<std::uint32_t>(bytes, static_cast<std::size_t>(offset),
                                      core::Endian::Little);
}

core::Result<double> read_f32(Bytes bytes, std::uint64_t offset) {
    if (!fits(bytes, offset, 4)) return core::fail(past_end(bytes, offset, 4));
    return static_cast<double>(
        *core::load<float>(bytes, static_cast<std::size_t>(offset), core::Endian::Little));
}

core::Result<double> read_f64(Bytes bytes, std::uint64_t offset) {
    if (!fits(bytes, offset, 8)) return core::fail(past_end(bytes, offset, 8));
    return *core::load<double>(bytes, static_cast<std::size_t>(offset), core::Endian::Little);
}

core::Result<std::string> read_text(Bytes bytes, std::uint64_t offset, std::uint64_t width) {
    TW_TRY(field, read_slice(bytes, offset, width));
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(field.data(), 0, field.size()));
    const Bytes used =
        field.first(nul ? static_cast<std::size_t>(nul - field.data()) : field.size());
    const std::string_view raw(reinterpret_cast<const char*>(used.data()), used.size());
    const std::string text =
        core::text::is_valid_utf8(raw) ? std::string(raw) : core::text::latin1_to_string(used);
    return std::string(core::text::trim_white_space(text));
}

std::optional<std::string> parse_date_time(std::string_view date, std::string_view time) {
    const auto pieces = split(core::text::trim_white_space(date), '/');
    if (pieces.size() != 3) return std::nullopt;
    std::uint32_t mdy[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = unsigned_piece(pieces[i]);
        if (!v) return std::nullopt;
        mdy[i] = *v;
    }
    if (mdy[0] < 1 || mdy[0] > 12 || mdy[1] < 1 || mdy[1] > 31) return std::nullopt;
    std::uint64_t year = mdy[2];
    if (pieces[2].size() <= 2) year += year < 70 ? 2000 : 1900;
    std::vector<std::uint32_t> hms;
    for (const auto piece : split(core::text::trim_white_space(time), ':'))
        if (const auto v = unsigned_piece(piece)) hms.push_back(*v);
    if (hms.size() == 3 && hms[0] <= 23 && hms[1] <= 59 && hms[2] <= 60)
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, mdy[0], mdy[1], hms[0],
                           hms[1], hms[2]);
    return fmt::format("{:04}-{:02}-{:02}", year, mdy[0], mdy[1]);
}

} // namespace tarnwhistle::xrd::raw

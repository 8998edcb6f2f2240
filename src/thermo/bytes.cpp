#include "thermo/bytes.hpp"

#include <cstring>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/utf16.hpp"

namespace tarnwhistle::thermo::bytes {

core::Error corrupt(std::string detail, std::optional<std::uint64_t> offset) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

core::Error past_end_error(std::uint64_t offset, std::uint64_t needed, std::uint64_t available) {
    return corrupt(fmt::format("structure runs past the end of the data ({} bytes needed, {} "
                               "available)",
                               needed, available),
                   offset);
}

core::Result<std::span<const std::uint8_t>> RawCursor::bytes(std::uint64_t n) {
    if (pos_ > data_.size() || n > data_.size() - pos_)
        return core::fail(past_end_error(absolute(), n, remaining()));
    auto s = data_.subspan(static_cast<std::size_t>(pos_), static_cast<std::size_t>(n));
    pos_ += n;
    return s;
}

namespace {
template <class T> T load(std::span<const std::uint8_t> s) {
    T v;
    std::memcpy(&v, s.data(), sizeof v);
    return v;
}
} // namespace

core::Result<std::uint8_t> RawCursor::read_u8() {
    TW_TRY(s, bytes(1));
    return s[0];
}
core::Result<std::uint16_t> RawCursor::read_u16() {
    TW_TRY(s, bytes(2));
    return load<std::uint16_t>(s);
}
core::Result<std::uint32_t> RawCursor::read_u32() {
    TW_TRY(s, bytes(4));
    return load<std::uint32_t>(s);
}
core::Result<std::uint64_t> RawCursor::read_u64() {
    TW_TRY(s, bytes(8));
    return load<std::uint64_t>(s);
}
core::Result<double> RawCursor::read_f64() {
    TW_TRY(s, bytes(8));
    return load<double>(s);
}
core::Result<float> RawCursor::read_f32() {
    TW_TRY(s, bytes(4));
    return load<float>(s);
}
core::Result<void> RawCursor::skip(std::uint64_t n) {
    TW_CHECK(bytes(n));
    return {};
}
core::Result<std::span<const std::uint8_t>> RawCursor::take(std::uint64_t n) {
    return bytes(n);
}

core::Result<void> RawCursor::seek(std::uint64_t p) {
    if (p > data_.size())
        return core::fail(past_end_error(absolute(), p > pos_ ? p - pos_ : 0, remaining()));
    pos_ = p;
    return {};
}

core::Result<std::string> RawCursor::read_fixed_text(std::uint64_t n) {
    TW_TRY(s, bytes(n));
    return core::text::decode_utf16z(s);
}

core::Result<std::string> RawCursor::read_text() {
    const auto at = absolute();
    TW_TRY(count, read_u32());
    if (count > kMaxTextUnits)
        return core::fail(corrupt(fmt::format("implausible text length {}", count), at));
    TW_TRY(s, bytes(std::uint64_t{count} * 2));
    return core::text::decode_utf16z(s);
}

core::Result<std::vector<std::uint8_t>> read_region(const core::Source& source,
                                                    std::string_view name, std::uint64_t offset,
                                                    std::uint64_t length, std::string_view label) {
    auto len = source.len();
    if (!len) return core::fail(core::error::io_error(name, len.error()));
    if (offset > UINT64_MAX - length)
        return core::fail(corrupt(fmt::format("{}: length overflows", label), offset));
    if (offset + length > *len)
        return core::fail(corrupt(fmt::format("{} ends at byte {} but the file has only {} bytes "
                                              "(truncated?)",
                                              label, offset + length, *len),
                                  offset));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    if (auto r = source.read_exact_at(offset, out); !r)
        return core::fail(core::error::io_error(name, r.error()));
    return out;
}

} // namespace tarnwhistle::thermo::bytes

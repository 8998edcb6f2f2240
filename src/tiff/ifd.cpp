#include "tiff/ifd.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/byte_cursor.hpp"
#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::tiff {

const IfdEntry* Ifd::entry(std::uint16_t tag) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), tag,
                               [](const IfdEntry& e, std::uint16_t t) { return e.tag < t; });
    return it != entries.end() && it->tag == tag ? &*it : nullptr;
}

std::optional<std::vector<std::uint64_t>> Ifd::unsigned_values(std::uint16_t tag) const {
    const IfdEntry* e = entry(tag);
    if (e == nullptr) return std::nullopt;
    if (const auto* u = e->value.as_unsigned()) return *u;
    if (const auto* b = e->value.as_bytes())
        return std::vector<std::uint64_t>(b->begin(), b->end());
    if (const auto* s = e->value.as_signed()) {
        if (std::any_of(s->begin(), s->end(), [](std::int64_t v) { return v < 0; }))
            return std::nullopt;
        return std::vector<std::uint64_t>(s->begin(), s->end());
    }
    return std::nullopt;
}

std::vector<double> Ifd::float_values(std::uint16_t tag) const {
    const IfdEntry* e = entry(tag);
    if (e == nullptr) return {};
    if (const auto* u = e->value.as_unsigned()) return std::vector<double>(u->begin(), u->end());
    if (const auto* f = e->value.as_float()) return *f;
    return {};
}

std::uint32_t field_type_size(std::uint16_t field_type) {
    switch (field_type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        return 8;
    default:
        return 0;
    }
}

namespace {

template <class T>
T at(std::span<const std::uint8_t> bytes, std::size_t offset, core::Endian endian) {
    return *core::load<T>(bytes, offset, endian);
}

template <class Out, class Stored>
std::vector<Out> widen(std::span<const std::uint8_t> bytes, core::Endian endian) {
    const std::size_t n = bytes.size() / sizeof(Stored);
    std::vector<Out> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Out>(at<Stored>(bytes, i * sizeof(Stored), endian));
    return out;
}

template <class Half>
std::vector<double> rationals(std::span<const std::uint8_t> bytes, core::Endian endian) {
    const std::size_t n = bytes.size() / 8;
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Half num = at<Half>(bytes, i * 8, endian);
        const Half den = at<Half>(bytes, i * 8 + 4, endian);
        out[i] = den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
    }
    return out;
}

} // namespace

TagValue decode_tag_value(std::uint16_t field_type, const std::uint8_t* data, std::size_t size,
                          bool big_endian) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto endian = big_endian ? core::Endian::Big : core::Endian::Little;
    TagValue v;
    switch (field_type) {
    case 3:
        v.data = widen<std::uint64_t, std::uint16_t>(bytes, endian);
        break;
    case 4:
    case 13:
        v.data = widen<std::uint64_t, std::uint32_t>(bytes, endian);
        break;
    case 16:
    case 18:
        v.data = widen<std::uint64_t, std::uint64_t>(bytes, endian);
        break;
    case 6:
        v.data = widen<std::int64_t, std::int8_t>(bytes, endian);
        break;
    case 8:
        v.data = widen<std::int64_t, std::int16_t>(bytes, endian);
        break;
    case 9:
        v.data = widen<std::int64_t, std::int32_t>(bytes, endian);
        break;
    case 17:
        v.data = widen<std::int64_t, std::int64_t>(bytes, endian);
        break;
    case 5:
        v.data = rationals<std::uint32_t>(bytes, endian);
        break;
    case 10:
        v.data = rationals<std::int32_t>(bytes, endian);
        break;
    case 11:
        v.data = widen<double, float>(bytes, endian);
        break;
    case 12:
        v.data = widen<double, double>(bytes, endian);
        break;
    case 2: {
        std::size_t n = size;
        while (n > 0 && data[n - 1] == 0)
            --n;
        v.data = core::source::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), n));
        break;
    }
    default:
        v.data = std::vector<std::uint8_t>(data, data + size);
        break;
    }
    return v;
}

} // namespace tarnwhistle::tiff

#include "chrom/chemstation_body.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"

namespace tarnwhistle::chrom::chemstation_header {

namespace {

BodyEnd end_at(EndKind kind, std::uint64_t position, std::string message = {}) {
    return BodyEnd{kind, position, std::move(message)};
}

std::int64_t i16_be(std::span<const std::uint8_t> b, std::size_t p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((b[p] << 8) | b[p + 1]));
}

std::int64_t i32_be(std::span<const std::uint8_t> b, std::size_t p) {
    return *core::load<std::int32_t>(b, p, core::Endian::Big);
}

} // namespace

DecodedBody decode_delta_records(std::span<const std::uint8_t> body) {
    DecodedBody out;
    // Every entry takes at least two bytes, so this bounds the output.
    out.values.reserve(body.size() / 2);
    std::size_t p = 0;
    std::int64_t v = 0;
    if (body.empty()) return out;
    while (true) {
        if (body.size() - p < 2) {
            out.end = end_at(EndKind::Truncated, p);
            return out;
        }
        const std::uint8_t tag = body[p];
        const std::uint8_t n = body[p + 1];
        if (tag == 0 && n == 0) {
            out.end = end_at(EndKind::Complete, p);
            return out;
        }
        if (tag != 0x10) {
            out.end =
                end_at(EndKind::Invalid, p, fmt::format("record tag 0x{:02X}, expected 0x10", tag));
            return out;
        }
        ++out.records;
        p += 2;
        for (unsigned i = 0; i < n; ++i) {
            if (body.size() - p < 2) {
                out.end = end_at(EndKind::Truncated, p);
                return out;
            }
            if (body[p] == 0x80 && body[p + 1] == 0x00) {
                if (body.size() - p < 6) {
                    out.end = end_at(EndKind::Truncated, p);
                    return out;
                }
                v = i32_be(body, p + 2);
                ++out.escapes;
                p += 6;
            } else {
                v += i16_be(body, p);
                p += 2;
            }
            out.values.push_back(static_cast<double>(v));
        }
        if (p == body.size()) {
            out.end = end_at(EndKind::FileEnd, p);
            return out;
        }
    }
}

DecodedBody decode_second_difference(std::span<const std::uint8_t> body, bool version_181) {
    DecodedBody out;
    out.values.reserve(body.size() / 2);
    std::size_t p = 0;
    std::int64_t v = 0;
    std::int64_t d = 0;
    if (body.empty()) return out;
    while (true) {
        if (body.size() - p < 2) {
            out.end = end_at(EndKind::Truncated, p);
            return out;
        }
        const std::uint16_t w = static_cast<std::uint16_t>((body[p] << 8) | body[p + 1]);
        if (version_181 && w == 0 && p + 2 == body.size()) {
            out.end = end_at(EndKind::Complete, p);
            return out;
        }
        if (w == 0x7FFF) {
            if (body.size() - p < 8) {
                out.end = end_at(EndKind::Truncated, p);
                return out;
            }
            const std::int64_t high = i32_be(body, p + 2);
            const std::int64_t low = (body[p + 6] << 8) | body[p + 7];
            v = high * 65536 + low;
            d = 0;
            ++out.escapes;
            p += 8;
        } else {
            d += static_cast<std::int16_t>(w);
            v += d;
            p += 2;
        }
        out.values.push_back(static_cast<double>(v));
        if (p == body.size()) {
            out.end = end_at(EndKind::FileEnd, p);
            return out;
        }
    }
}

DecodedBody decode_float64(std::span<const std::uint8_t> body) {
    DecodedBody out;
    const std::size_t n = body.size() / 8;
    out.values.resize(n);
    if constexpr (std::endian::native == std::endian::little) {
        if (n != 0) std::memcpy(out.values.data(), body.data(), n * 8);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out.values[i] = *core::load<double>(body, i * 8, core::Endian::Little);
    }
    out.end = body.size() % 8 == 0 ? end_at(EndKind::FileEnd, body.size())
                                   : end_at(EndKind::Truncated, n * 8);
    return out;
}

InstrumentCurve decode_instrument_curve(std::span<const std::uint8_t> body) {
    InstrumentCurve out;
    const std::size_t n = body.size() / 16;
    out.times_ms.reserve(n);
    out.values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.times_ms.push_back(*core::load<double>(body, i * 16, core::Endian::Little));
        out.values.push_back(*core::load<double>(body, i * 16 + 8, core::Endian::Little));
    }
    out.end = body.size() % 16 == 0 ? end_at(EndKind::FileEnd, body.size())
                                    : end_at(EndKind::Truncated, n * 16);
    return out;
}

} // namespace tarnwhistle::chrom::chemstation_header

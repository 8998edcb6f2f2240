#include "fcs/layout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/quoted.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::fcs::layout {

using keywords::DataType;
using keywords::FcsParameter;
using keywords::FieldBits;

std::uint64_t width_mask(const FcsParameter& p) {
    if (p.bits.kind == FieldBits::Kind::Bits && p.bits.bits < 64) {
        return (std::uint64_t{1} << p.bits.bits) - 1;
    }
    return UINT64_MAX;
}

std::uint64_t integer_mask(const FcsParameter& p) {
    const auto full = width_mask(p);
    if (!p.range || std::isnan(*p.range) || *p.range < 1.0) return full;
    const double ceiling = std::ceil(*p.range);
    if (ceiling > 9223372036854775808.0) return full;
    const auto r = static_cast<std::uint64_t>(ceiling);
    std::uint64_t range_mask = 0;
    if (r >= 2) {
        const auto top = r - 1;
        const int bits = std::bit_width(top);
        range_mask = bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    }
    return std::min(range_mask, full);
}

std::optional<double> text_number(std::string_view bytes) {
    if (!core::text::is_valid_utf8(bytes)) return std::nullopt;
    const auto t = core::text::trim_white_space(bytes);
    if (t.empty()) return 0.0;
    return keywords::parse_decimal(t, true);
}

namespace {

std::string quoted_field(std::span<const std::uint8_t> field) {
    return core::text::quoted(
        core::source::lossy_utf8({reinterpret_cast<const char*>(field.data()), field.size()}));
}

std::uint64_t load_uint(const std::uint8_t* p, std::size_t width, bool little) {
    std::uint64_t v = 0;
    if (little) {
        for (std::size_t i = width; i-- > 0;)
            v = (v << 8) | p[i];
    } else {
        for (std::size_t i = 0; i < width; ++i)
            v = (v << 8) | p[i];
    }
    return v;
}

template <class T> T load_native(const std::uint8_t* p, bool swap) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if (!swap) return v;
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
    if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(v));
    return v;
}

template <class U, bool Swap>
void decode_uint_column(const std::uint8_t* base, std::uint64_t n, std::size_t stride,
                        std::uint64_t mask, double* out) {
    for (std::uint64_t i = 0; i < n; ++i) {
        out[i] = static_cast<double>(
            static_cast<std::uint64_t>(load_native<U>(base + i * stride, Swap)) & mask);
    }
}

template <bool Swap>
void decode_f32_column(const std::uint8_t* base, std::uint64_t n, std::size_t stride, double* out) {
    for (std::uint64_t i = 0; i < n; ++i) {
        out[i] = static_cast<double>(
            std::bit_cast<float>(load_native<std::uint32_t>(base + i * stride, Swap)));
    }
}

template <bool Swap>
void decode_f64_column(const std::uint8_t* base, std::uint64_t n, std::size_t stride, double* out) {
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = std::bit_cast<double>(load_native<std::uint64_t>(base + i * stride, Swap));
}

template <bool Swap>
void decode_binary_column(const std::uint8_t* base, std::uint64_t n, std::size_t stride,
                          const Field& f, bool little, double* out) {
    switch (f.type) {
    case DataType::I:
        switch (f.width) {
        case 1:
            return decode_uint_column<std::uint8_t, false>(base, n, stride, f.mask, out);
        case 2:
            return decode_uint_column<std::uint16_t, Swap>(base, n, stride, f.mask, out);
        case 4:
            return decode_uint_column<std::uint32_t, Swap>(base, n, stride, f.mask, out);
        case 8:
            return decode_uint_column<std::uint64_t, Swap>(base, n, stride, f.mask, out);
        default:
            for (std::uint64_t i = 0; i < n; ++i) {
                out[i] =
                    static_cast<double>(load_uint(base + i * stride, f.width, little) & f.mask);
            }
            return;
        }
    case DataType::F:
        return decode_f32_column<Swap>(base, n, stride, out);
    case DataType::D:
        return decode_f64_column<Swap>(base, n, stride, out);
    case DataType::A:
        return;
    }
}

Decoded<double> ascii_field(const std::uint8_t* p, const Field& f) {
    const auto v = text_number({reinterpret_cast<const char*>(p), f.width});
    if (!v) {
        return tl::unexpected(
            fmt::format("parameter {}: {} is not a number", f.index, quoted_field({p, f.width})));
    }
    return *v;
}

} // namespace

Decoded<FixedLayout> fixed_layout(std::optional<DataType> type, const file::ByteOrder& order,
                                  const std::vector<FcsParameter>& parameters) {
    FixedLayout layout;
    layout.fields.reserve(parameters.size());
    for (const auto& p : parameters) {
        auto width = file::field_width(p, type);
        if (!width) return tl::unexpected(std::move(width.error()));
        const auto t = file::effective_type(p, type).value_or(DataType::I);
        layout.fields.push_back({t, static_cast<std::size_t>(*width),
                                 static_cast<std::size_t>(layout.event_bytes),
                                 t == DataType::I ? integer_mask(p) : UINT64_MAX, p.index});
        const auto next = core::checked_add(layout.event_bytes, *width);
        if (!next) return tl::unexpected(std::string("event width beyond 64 bits"));
        layout.event_bytes = *next;
        layout.has_ascii = layout.has_ascii || t == DataType::A;
    }
    if (order.kind == file::ByteOrder::Kind::Mixed) {
        return tl::unexpected(fmt::format("byte order {} is not decoded", order.text));
    }
    layout.little = order.kind == file::ByteOrder::Kind::Little;
    // Every field's type is checked before any value is decoded, so a bad width on any parameter
    // fails the whole read.
    for (const auto& f : layout.fields) {
        if (f.type == DataType::I && f.width > 8) {
            return tl::unexpected(fmt::format("integer parameter {} wider than 64 bits", f.index));
        }
        if (f.type == DataType::F && f.width != 4) {
            return tl::unexpected(fmt::format("$DATATYPE/F/ needs $P{}B/32/", f.index));
        }
        if (f.type == DataType::D && f.width != 8) {
            return tl::unexpected(fmt::format("$DATATYPE/D/ needs $P{}B/64/", f.index));
        }
    }
    return layout;
}

Decoded<void> decode_events(std::span<const std::uint8_t> bytes, std::uint64_t n,
                            const FixedLayout& layout, std::span<double* const> out) {
    const auto stride = static_cast<std::size_t>(layout.event_bytes);
    const bool swap = layout.little != (std::endian::native == std::endian::little);
    // Rows go in blocks that stay in cache while every column takes its fields from them: a
    // column-by-column pass over the whole window would stream it once per parameter.
    const std::uint64_t block =
        std::max<std::uint64_t>(1, kDecodeBlockBytes / std::max<std::size_t>(stride, 1));
    for (std::uint64_t row = 0; row < n; row += block) {
        const auto rows = std::min(block, n - row);
        const auto* part = bytes.data() + row * stride;
        for (std::size_t k = 0; k < layout.fields.size(); ++k) {
            const auto& f = layout.fields[k];
            if (f.type == DataType::A) continue;
            if (swap) {
                decode_binary_column<true>(part + f.offset, rows, stride, f, layout.little,
                                           out[k] + row);
            } else {
                decode_binary_column<false>(part + f.offset, rows, stride, f, layout.little,
                                            out[k] + row);
            }
        }
        if (!layout.has_ascii) continue;
        // Text fields event by event, so the first bad field reported is the first in the file.
        for (std::uint64_t i = 0; i < rows; ++i) {
            for (std::size_t k = 0; k < layout.fields.size(); ++k) {
                const auto& f = layout.fields[k];
                if (f.type != DataType::A) continue;
                TW_TRY(v, ascii_field(part + i * stride + f.offset, f));
                out[k][row + i] = v;
            }
        }
    }
    return {};
}

Decoded<Columns> decode_fixed(std::span<const std::uint8_t> bytes, std::uint64_t n,
                              std::optional<DataType> type, const file::ByteOrder& order,
                              const std::vector<FcsParameter>& parameters) {
    // Widths first, then the byte count, then the byte order and the field types.
    std::uint64_t sum = 0;
    for (const auto& p : parameters) {
        auto width = file::field_width(p, type);
        if (!width) return tl::unexpected(std::move(width.error()));
        sum = core::saturating_add(sum, *width);
    }
    const auto expected = core::checked_mul(sum, n);
    if (!expected || *expected != bytes.size()) {
        return tl::unexpected(fmt::format(
            "expected {} bytes for {} events, got {}",
            expected ? fmt::format("{}", *expected) : "more than 2^64", n, bytes.size()));
    }
    TW_TRY(layout, fixed_layout(type, order, parameters));
    Columns columns(layout.fields.size());
    std::vector<double*> out;
    out.reserve(columns.size());
    for (auto& column : columns) {
        column.resize(n);
        out.push_back(column.data());
    }
    TW_CHECK(decode_events(bytes, n, layout, out));
    return columns;
}

Decoded<Columns> decode_free_ascii(std::span<const std::uint8_t> bytes, std::uint64_t events,
                                   std::size_t parameters) {
    if (parameters == 0) return Columns{};
    const auto expected = core::checked_mul<std::uint64_t>(events, parameters);
    Columns columns(parameters);
    std::uint64_t k = 0;
    auto separator = [](std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
    };
    std::size_t pos = 0;
    while (pos < bytes.size() && (!expected || k < *expected)) {
        while (pos < bytes.size() && separator(bytes[pos]))
            ++pos;
        if (pos == bytes.size()) break;
        const auto begin = pos;
        while (pos < bytes.size() && !separator(bytes[pos]))
            ++pos;
        const auto token = bytes.subspan(begin, pos - begin);
        const auto v = text_number({reinterpret_cast<const char*>(token.data()), token.size()});
        if (!v) return tl::unexpected(fmt::format("{} is not a number", quoted_field(token)));
        columns[k % parameters].push_back(*v);
        ++k;
    }
    if (!expected || k < *expected) {
        return tl::unexpected(
            fmt::format("free-format ASCII DATA holds {} values, {} expected", k,
                        expected ? fmt::format("{}", *expected) : std::string("more than 2^64")));
    }
    return columns;
}

} // namespace tarnwhistle::fcs::layout

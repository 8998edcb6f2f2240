#pragma once
// The list-mode DATA layouts: fixed-width fields (integers of 1 to 8 bytes, IEEE singles and
// doubles, ASCII numbers) in either byte order, and free-format ASCII.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "fcs/file.hpp"

namespace tarnwhistle::fcs::layout {

using Columns = std::vector<std::vector<double>>;
template <class T> using Decoded = tl::expected<T, std::string>;

// All ones over $PnB bits (all 64 when $PnB is free, invalid or 64 and more).
std::uint64_t width_mask(const keywords::FcsParameter& parameter);

// The bits kept of an integer field: the smaller of the width mask and the all-ones value that
// covers $PnR - 1 (when $PnR is usable).
std::uint64_t integer_mask(const keywords::FcsParameter& parameter);

// A decimal text number as fixed-width fields and free-format tokens hold it (blank reads 0).
std::optional<double> text_number(std::string_view bytes);

// Rows decoded together: their bytes stay in cache while every column takes its fields.
inline constexpr std::size_t kDecodeBlockBytes = 256 * 1024;

// One parameter's field within an event.
struct Field {
    keywords::DataType type = keywords::DataType::I;
    std::size_t width = 0;
    std::size_t offset = 0;
    std::uint64_t mask = UINT64_MAX;
    std::uint32_t index = 0;
};

// Where each parameter's field lies in an event of a fixed layout, and how to read it.
struct FixedLayout {
    std::vector<Field> fields;
    std::uint64_t event_bytes = 0;
    bool little = true;
    bool has_ascii = false;
};

// The fields, or the message of the first thing that keeps the layout from being decoded (a
// width, a mixed byte order, a field too wide for its type).
Decoded<FixedLayout> fixed_layout(std::optional<keywords::DataType> type,
                                  const file::ByteOrder& order,
                                  const std::vector<keywords::FcsParameter>& parameters);

// Decodes `n` events stored back to back in `bytes` (n x event_bytes) into out[k][0..n), one
// pointer per parameter; fails only on a text field that is not a number.
Decoded<void> decode_events(std::span<const std::uint8_t> bytes, std::uint64_t n,
                            const FixedLayout& layout, std::span<double* const> out);

// `n` events stored back to back in `bytes`, one column per parameter.
Decoded<Columns> decode_fixed(std::span<const std::uint8_t> bytes, std::uint64_t n,
                              std::optional<keywords::DataType> type, const file::ByteOrder& order,
                              const std::vector<keywords::FcsParameter>& parameters);

// All `events` events of a free-format ASCII DATA segment.
Decoded<Columns> decode_free_ascii(std::span<const std::uint8_t> bytes, std::uint64_t events,
                                   std::size_t parameters);

} // namespace tarnwhistle::fcs::layout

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

// The bits kept of an integer field: the smaller of the width mask and the all-ones value that
// covers $PnR - 1 (when $PnR is usable).
std::uint64_t integer_mask(const keywords::FcsParameter& parameter);

// A decimal text number as fixed-width fields and free-format tokens hold it (blank reads 0).
std::optional<double> text_number(std::string_view bytes);

// `n` events stored back to back in `bytes`, one column per parameter.
Decoded<Columns> decode_fixed(std::span<const std::uint8_t> bytes, std::uint64_t n,
                              std::optional<keywords::DataType> type, const file::ByteOrder& order,
                              const std::vector<keywords::FcsParameter>& parameters);

// All `events` events of a free-format ASCII DATA segment.
Decoded<Columns> decode_free_ascii(std::span<const std::uint8_t> bytes, std::uint64_t events,
                                   std::size_t parameters);

} // namespace tarnwhistle::fcs::layout

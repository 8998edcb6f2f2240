#pragma once
// The integrity check of an opened .raw file: the header checksum, the scan index against the
// streams, the scan-event and parameter extents, and every packet's size against its index row.

#include <cstdint>
#include <span>

#include "core/check.hpp"
#include "core/result.hpp"
#include "thermo/layout.hpp"

namespace tarnwhistle::thermo::check {

// Adler-32 sums with both sums starting at 0, as (b << 16) | a.
std::uint32_t header_checksum(std::span<const std::uint8_t> data);

[[nodiscard]] core::Result<core::CheckReport> check_file(const layout::RawFile& file);

} // namespace tarnwhistle::thermo::check

#pragma once
// Searching raw header bytes for a marker.

#include <cstdint>
#include <optional>
#include <span>

namespace tarnwhistle::core::text {

// The offset of the first occurrence of the needle; none for an empty needle or one longer than
// the haystack.
std::optional<std::size_t> find_bytes(std::span<const std::uint8_t> haystack,
                                      std::span<const std::uint8_t> needle);

} // namespace tarnwhistle::core::text

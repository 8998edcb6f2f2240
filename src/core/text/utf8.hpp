#pragma once
// UTF-8 text from bytes of unknown quality.

#include <cstdint>
#include <span>
#include <string>

namespace tarnwhistle::core::text {

// The bytes as UTF-8, each maximal invalid subsequence replaced by one U+FFFD; never fails.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::core::text

#pragma once
// The digest text of a byte string: XXH3 128-bit, seed 0, as 32 lowercase hexadecimal digits
// (the 128-bit number, zero-padded). Writers keep it per written unit to prove a read-back equal.

#include <cstdint>
#include <span>
#include <string>

namespace tarnwhistle::core::hash {

std::string hash_bytes(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::core::hash

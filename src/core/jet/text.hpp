#pragma once
// Texts stored in Jet databases: UTF-16LE, or the compressed form (FF FE mark, then runs that
// alternate between one byte per character and UTF-16LE, split at 00 bytes).

#include <cstdint>
#include <span>
#include <string>

namespace tarnwhistle::core::mdb {

// The text of a Jet text value, every U+0000 removed; never fails.
std::string decode_jet_text(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::core::mdb

#pragma once
// The sniffing text decoder of ChemStation method and folder text files.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnwhistle::chrom::chemstation_report {

// The bytes as text (UTF-16LE with or without a mark, else Latin-1) without carriage returns, cut
// at a character boundary to at most `max_len` bytes plus "…"; none when they look binary.
std::optional<std::string> decode_text(std::span<const std::uint8_t> bytes,
                                       std::optional<std::size_t> max_len = std::nullopt);

} // namespace tarnwhistle::chrom::chemstation_report

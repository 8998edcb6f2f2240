#pragma once
// The positioned read shared by the chromatography readers' record reads.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::chrom {

// Up to `length` bytes from `offset` (fewer when the source ends first); a read failure is the I/O
// error on `path`. The buffer grows with what arrives, starting at no more than 64 MiB, so a huge
// declared length costs nothing until the bytes are really there.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_span(const core::Source& source,
                                                                std::string_view path,
                                                                std::uint64_t offset,
                                                                std::uint64_t length);

} // namespace tarnwhistle::chrom

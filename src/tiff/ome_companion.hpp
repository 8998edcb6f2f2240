#pragma once
// Companion and metadata OME-XML files read whole as text.

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::tiff::ome {

inline constexpr std::uint64_t kCompanionCap = 268'435'456; // 256 MiB

// The file's bytes as text, at most 256 MiB and valid UTF-8 (a byte-order mark stays).
[[nodiscard]] core::Result<std::string> resolve_metadata_file(const core::Fs& fs,
                                                              const std::string& path);

} // namespace tarnwhistle::tiff::ome

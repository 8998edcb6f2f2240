#pragma once
// Caps on metadata blocks whose length a file declares: nothing beyond 512 MiB is loaded, and a
// declared length must be backed by the bytes there.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::core::region {

inline constexpr std::uint64_t kMetadataCapBytes = 536'870'912; // 512 MiB

// The whole of a companion metadata file read through the Fs; a file above 512 MiB is refused
// before anything is read. Failures of the Fs are I/O errors on the name.
[[nodiscard]] Result<Bytes> read_metadata_capped(const Fs& fs, const std::string& name);

// The declared length when it is at most 512 MiB and at most the available length; otherwise a
// corrupt-file error of the format naming `what` and the numbers.
[[nodiscard]] Result<std::uint64_t> check_metadata_len(std::string_view format,
                                                       std::uint64_t declared,
                                                       std::uint64_t available,
                                                       std::string_view what);

} // namespace tarnwhistle::core::region

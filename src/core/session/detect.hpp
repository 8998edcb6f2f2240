#pragma once
// Detection: which registered format an input is, decided from at most its first 64 KiB.

#include <cstddef>
#include <span>
#include <string>

#include "core/format.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::core::session {

// The most bytes of an input that the formats are shown.
inline constexpr std::size_t kHeadBytes = 65536;

// The chosen format and its match.
struct Detected {
    FormatPtr format;
    FormatMatch match;
};

// Asks the formats in order: a definite match ends the search, otherwise the strongest match wins
// and a tie keeps the earlier format. An empty file is a corrupt-file error of format "input";
// an AppleDouble/AppleSingle file or an input no format recognises is an unknown-format error.
// A directory is shown an empty head.
[[nodiscard]] Result<Detected> detect(std::span<const FormatPtr> formats,
                                      const OpenRequest& request);

// detect for a path of the local file system.
[[nodiscard]] Result<Detected> detect_path(std::span<const FormatPtr> formats,
                                           const std::string& path);

} // namespace tarnwhistle::core::session

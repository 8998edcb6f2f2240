#pragma once
// How large a plane may be before it is allocated: the process-wide limit relative to the file
// size (with its TARNWHISTLE_MAX_PLANE_BYTES override) and the fixed 4 GiB ceiling.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/bytes.hpp"
#include "core/result.hpp"

namespace tarnwhistle::core::region {

inline constexpr std::uint64_t kPlaneCeilingBytes = 4'294'967'296;  // 4 GiB
inline constexpr std::uint64_t kSmallestPlaneLimit = 1'073'741'824; // 1 GiB
inline constexpr std::uint64_t kSmallFileBytes = 4'194'304;         // 4 MiB
inline constexpr std::uint64_t kFileSizeFactor = 256;
inline constexpr std::string_view kPlaneLimitVariable = "TARNWHISTLE_MAX_PLANE_BYTES";

// The setting a raw environment value stands for: trimmed, an unsigned 64-bit decimal with an
// optional "+"; anything else (absent, not UTF-8, empty, signed, other characters, too large) is
// no setting.
std::optional<std::uint64_t> parse_plane_limit_setting(const char* raw);

// The process-wide setting, read from the environment once, on first use.
std::optional<std::uint64_t> plane_limit_setting();

// The limit for a file of this size under a given setting: min(setting, 4 GiB); without one,
// 1 GiB below 4 MiB, else min(256 × size, 4 GiB).
std::uint64_t plane_byte_limit_for(std::optional<std::uint64_t> setting, std::uint64_t file_size);

// The largest plane in bytes that may be allocated for a file of this size.
std::uint64_t plane_byte_limit(std::uint64_t file_size);

// The corrupt-file error of a plane whose byte count does not fit in 64 bits.
Error plane_geometry_overflow(std::string_view format, std::uint64_t width, std::uint64_t height,
                              std::uint64_t samples, std::uint64_t bytes_per_sample);

// The plane's byte count width × height × samples × bytes per sample, or the overflow error, or
// an unsupported-feature refusal (with a hint naming the variable) when it passes the
// file-relative limit.
[[nodiscard]] Result<std::uint64_t> check_plane_bytes(std::string_view format, std::uint64_t width,
                                                      std::uint64_t height, std::uint64_t samples,
                                                      std::uint64_t bytes_per_sample,
                                                      std::uint64_t file_size);

// The plane's byte count width × height × bytes per pixel when it fits the fixed 4 GiB ceiling;
// otherwise an unsupported-feature refusal of that format id. Allocates nothing.
[[nodiscard]] Result<std::uint64_t> checked_plane_bytes(std::string_view format,
                                                        std::uint32_t width, std::uint32_t height,
                                                        std::uint64_t bytes_per_pixel);

// A zero-filled buffer of width × height × bytes per pixel bytes, under the 4 GiB ceiling.
[[nodiscard]] Result<Bytes> zeroed_plane(std::uint32_t width, std::uint32_t height,
                                         std::uint64_t bytes_per_pixel);

} // namespace tarnwhistle::core::region

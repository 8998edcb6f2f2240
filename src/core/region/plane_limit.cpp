#include "core/region/plane_limit.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/number_parse.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::region {

namespace {

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = text::decode_utf8_at(text, i);
        if (!cp) return false;
        i += cp->length;
    }
    return true;
}

// Files from 2^56 bytes on would overflow 256 × size; they get the ceiling directly.
constexpr std::uint64_t kHugeFile = std::uint64_t{1} << 56;

} // namespace

std::optional<std::uint64_t> parse_plane_limit_setting(const char* raw) {
    if (raw == nullptr) return std::nullopt;
    const std::string_view text(raw);
    if (!is_utf8(text)) return std::nullopt;
    return parse_integer<std::uint64_t>(text::trim_white_space(text),
                                        NumberSyntax{.plus_sign = true});
}

std::optional<std::uint64_t> plane_limit_setting() {
    // Static initialisation is once-only and thread-safe; later changes are not seen.
    static const std::optional<std::uint64_t> setting =
        parse_plane_limit_setting(std::getenv(std::string(kPlaneLimitVariable).c_str()));
    return setting;
}

std::uint64_t plane_byte_limit_for(std::optional<std::uint64_t> setting, std::uint64_t file_size) {
    if (setting) return std::min(*setting, kPlaneCeilingBytes);
    if (file_size < kSmallFileBytes) return kSmallestPlaneLimit;
    if (file_size >= kHugeFile) return kPlaneCeilingBytes;
    return std::min(file_size * kFileSizeFactor, kPlaneCeilingBytes);
}

std::uint64_t plane_byte_limit(std::uint64_t file_size) {
    return plane_byte_limit_for(plane_limit_setting(), file_size);
}

Error plane_geometry_overflow(std::string_view format, std::uint64_t width, std::uint64_t height,
                              std::uint64_t samples, std::uint64_t bytes_per_sample) {
    return error::corrupt_error(format, fmt::format("plane geometry {}x{}x{}x{} bytes overflows",
                                                    width, height, samples, bytes_per_sample));
}

Result<std::uint64_t> check_plane_bytes(std::string_view format, std::uint64_t width,
                                        std::uint64_t height, std::uint64_t samples,
                                        std::uint64_t bytes_per_sample, std::uint64_t file_size) {
    std::optional<std::uint64_t> bytes = checked_mul(width, height);
    if (bytes) bytes = checked_mul(*bytes, samples);
    if (bytes) bytes = checked_mul(*bytes, bytes_per_sample);
    if (!bytes)
        return fail(plane_geometry_overflow(format, width, height, samples, bytes_per_sample));
    const std::uint64_t limit = plane_byte_limit(file_size);
    if (*bytes > limit) {
        return fail(error::unsupported_error(
            fmt::format("a {}x{} plane of {} bytes (limit {} for this file)", width, height, *bytes,
                        limit),
            fmt::format("The header declares a plane too large to materialize: either the file "
                        "is corrupt, or it is a whole-slide image that needs tiled access. If the "
                        "file is sound and memory allows, set {}=<bytes> to raise the "
                        "file-relative limit (the hard 4 GiB ceiling still applies).",
                        kPlaneLimitVariable),
            format));
    }
    return *bytes;
}

Result<std::uint64_t> checked_plane_bytes(std::string_view format, std::uint32_t width,
                                          std::uint32_t height, std::uint64_t bytes_per_pixel) {
    std::optional<std::uint64_t> bytes = checked_mul<std::uint64_t>(width, height);
    if (bytes) bytes = checked_mul(*bytes, bytes_per_pixel);
    if (bytes && *bytes <= kPlaneCeilingBytes) return *bytes;
    const std::string size = bytes
                                 ? fmt::format("{:.1f}", static_cast<double>(*bytes) / 1073741824.0)
                                 : std::string("17179869184.0");
    return fail(error::unsupported_error(
        fmt::format("a {} x {} plane of {} GiB (planes are assembled in memory; the limit is {} "
                    "GiB)",
                    width, height, size, kPlaneCeilingBytes / 1073741824),
        "Read a downsampled pyramid level instead (`info` lists `pyramid_levels`; `planes --level "
        "N`, `preview`), or pick another image with `--image`.",
        format));
}

Result<Bytes> zeroed_plane(std::uint32_t width, std::uint32_t height,
                           std::uint64_t bytes_per_pixel) {
    TW_TRY(bytes, checked_plane_bytes("tiff", width, height, bytes_per_pixel));
    auto buffer = Bytes::zeroed(static_cast<std::size_t>(bytes));
    if (!buffer) {
        return fail(error::other_error(
            fmt::format("could not allocate {} bytes for a {} x {} plane", bytes, width, height)));
    }
    return std::move(*buffer);
}

} // namespace tarnwhistle::core::region
